/*
 * Answers the command-line requests on the measurement library: listing its measurements, working
 * out a plan's yield, and exporting one measurement as data or as a plot. The arguments are first
 * parsed and checked as a whole, so a wrong combination ends the command before a library is
 * opened. The run then picks the kind of Qt application, finds the library's address, and sends
 * the request down one of three paths. Results go to standard output or to the export's file. The
 * exit code is 0 when the request was answered, 1 when the library or the measurement failed it,
 * and 2 for bad arguments or an output file that cannot be written.
 */
#include "app/program/LibraryCommand.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app/library/OverlayPlot.h"
#include "app/program/LibraryStoring.h"
#include "common/ConsoleMessage.h"
#include "common/NumberText.h"
#include "common/OptionParser.h"
#include "common/SafeFileWriter.h"
#include "common/SameFile.h"
#include "library/LibraryEntry.h"
#include "library/LibraryExport.h"
#include "library/MeasurementLibrary.h"
#include "settings/QtSettingsStore.h"

namespace qm::app {

namespace {

// The checked command line. With both list and yield false the request is an export, and only then
// do the id, the request, the plot and the output count.
struct LibraryArguments {
    bool list = false;
    bool csv = false;  // --library-list --csv
    bool yield = false;
    std::string plan;  // --library-yield: the plan's name
    std::int64_t id = 0;
    std::optional<library::MeasurementKind> kind;
    std::string since;  // UTC text
    library::ExportRequest request;
    bool formatGiven = false;
    // Empty for a data format; RunLibraryCommand tells a plot from a data export by this alone.
    std::string plot;  // --format png or svg: the measurement's plot
    std::string output;
    // Empty when --library is not given; the address is then looked up through the settings.
    std::string library;
    std::string settingsFile;
};

// Needs at least one argument, the command's own name. What follows it directly (the plan's name
// or the id) is taken by hand, the rest goes through the option table, and the rules that span
// several options come last. On failure the result is empty and the error text is set.
std::optional<LibraryArguments> Parse(std::span<const std::string_view> args, std::string& error) {
    LibraryArguments parsed;
    parsed.list = args.front() == "--library-list";
    parsed.yield = args.front() == "--library-yield";
    std::size_t i = 1;
    if (parsed.yield) {
        // A word that starts with "--" is not taken as the name, so "--library-yield --since
        // 2027-01-04" reports a missing name instead of looking for a plan called "--since".
        if (args.size() < 2 || args[1].empty() || args[1].starts_with("--")) {
            error =
                "--library-yield needs the plan's name (its \"name\", as the plan's runs were stored with)";
            return std::nullopt;
        }
        parsed.plan = std::string(args[1]);
        i = 2;
    } else if (!parsed.list) {
        const std::optional<std::int64_t> id = args.size() > 1 ? ParseWhole(args[1], 1) : std::nullopt;
        if (!id) {
            constexpr std::string_view kIdNeeds =
                "the measurement's id (a whole number, as --library-list gives it)";
            // "--library-export abc" is told that abc is refused, while "--library-export --format
            // csv" is told that the id is missing.
            error = args.size() > 1 && !args[1].empty() && !args[1].starts_with("--")
                        ? ValueRefused("--library-export", kIdNeeds, args[1])
                        : ValueMissing("--library-export", kIdNeeds);
            return std::nullopt;
        }
        parsed.id = *id;
        i = 2;
    }
    // Static like the kList rows that use it, which are built once, on the first call, so the text
    // lives as long as they do.
    static const std::string kindNeeds = "a kind of measurement: " + library::KindNames();
    static constexpr std::string_view kChannels[] = {"left", "right"};
    static const OptionRow kShared[] = {
        {.name = "--library",
         .kind = ValueKind::kText,
         .needs = "the library's address (postgresql://... or sqlite:PATH)"},
        kSettingsOption,
    };
    static const OptionRow kSince[] = {
        {.name = "--since",
         .kind = ValueKind::kText,
         .needs = "a date (2027-01-04) or a date and time (2027-01-04T08:30:00Z)",
         .accepts = [](std::string_view value) { return library::UtcTextOf(value).has_value(); }},
    };
    static const OptionRow kList[] = {
        {.name = "--kind",
         .kind = ValueKind::kText,
         .needs = kindNeeds,
         .accepts = [](std::string_view value) { return library::ParseKind(value).has_value(); }},
        Flag("--csv"),
    };
    static const OptionRow kExport[] = {
        {.name = "--format",
         .kind = ValueKind::kText,
         .needs = "csv, frd, wav, png or svg",
         .accepts =
             [](std::string_view value) {
                 // ParseExportFormat knows the data formats only; the two picture formats are let
                 // through here and sorted out after the parse.
                 return library::ParseExportFormat(value).has_value() || value == "png" || value == "svg";
             }},
        {.name = "--table",
         .kind = ValueKind::kText,
         .needs = "the name of the measurement's table (sweep, response, check)"},
        {.name = "--channel", .kind = ValueKind::kChoice, .needs = "left or right", .choices = kChannels},
        {.name = "--harmonic",
         .kind = ValueKind::kWhole,
         .needs = "the impulse response's harmonic: 1 (the linear one) to 5",
         .min = 1,
         .max = 5},
    };
    // Each command gets only the groups it understands, so --kind with --library-yield is not
    // among its options. Only an export takes an operand, the output path.
    OptionTable table{.face = args.front(), .groups = {kShared}};
    if (parsed.list) {
        table.groups.insert(table.groups.end(), {kList, kSince});
    } else if (parsed.yield) {
        table.groups.push_back(kSince);
    } else {
        table.groups.push_back(kExport);
        table.operand = true;
    }
    // Skips what was already taken by hand: one word for a list, two for a yield or an export.
    const std::optional<ParsedOptions> options = ParseOptions(args.subspan(i), table, error);
    if (!options) {
        return std::nullopt;
    }
    parsed.library = std::string(options->Value("--library"));
    parsed.settingsFile = std::string(options->Value("--settings"));
    if (const std::optional<std::string_view> kind = options->Optional("--kind")) {
        parsed.kind = library::ParseKind(*kind);
    }
    parsed.csv = options->Has("--csv");
    if (const std::optional<std::string_view> since = options->Optional("--since")) {
        // The dereference relies on the row's accepts check, which has already turned away text
        // that UtcTextOf cannot read.
        parsed.since = *library::UtcTextOf(*since);
    }
    if (const std::optional<std::string_view> format = options->Optional("--format")) {
        const std::optional<library::ExportFormat> data = library::ParseExportFormat(*format);
        // For "frd" the request gets that format and plot stays empty. For "svg" plot becomes
        // "svg" and the request's format is a mere filler, kCsv, which must not be read as the
        // user's choice.
        parsed.request.format = data.value_or(library::ExportFormat::kCsv);
        parsed.plot = data ? "" : std::string(*format);
        parsed.formatGiven = true;
    }
    if (const std::optional<std::string_view> table = options->Optional("--table")) {
        parsed.request.table = std::string(*table);
    }
    if (const std::optional<std::string_view> channel = options->Optional("--channel")) {
        parsed.request.channel = *channel == "left" ? 0 : 1;
    }
    if (const std::optional<double> harmonic = options->Number("--harmonic")) {
        // The row limits the number to a whole one from 1 to 5, so the cast loses nothing.
        parsed.request.harmonic = static_cast<std::int32_t>(*harmonic);
    }
    parsed.output = std::string(options->operand());
    // The checks below concern the export's format and file, which the other two commands do not
    // have.
    if (parsed.list || parsed.yield) {
        return parsed;
    }
    if (!parsed.formatGiven) {
        error = "--library-export needs --format csv, frd, wav, png or svg";
        return std::nullopt;
    }
    if (parsed.output.empty()) {
        error = "--library-export needs the path of the file to write, last";
        return std::nullopt;
    }
    const library::ExportFormat format = parsed.request.format;
    if (!parsed.plot.empty() && (options->Has("--table") || options->Has("--channel") || options->Has("--harmonic"))) {
        error = "--format " + parsed.plot +
                " plots both channels of the measurement's curve: it takes no --table, --channel or --harmonic";
        return std::nullopt;
    }
    // Each of these options has a meaning in one data format only. With "--format frd --table
    // sweep" the first row matches, its format is not the one asked for, and the error names
    // "--format csv" as the partner of --table.
    const struct {
        const char* option;
        library::ExportFormat format;
        const char* formatOption;
    } belongs[] = {{"--table", library::ExportFormat::kCsv, "--format csv"},
                   {"--channel", library::ExportFormat::kFrd, "--format frd"},
                   {"--harmonic", library::ExportFormat::kWav, "--format wav"}};
    for (const auto& b : belongs) {
        if (parsed.plot.empty() && options->Has(b.option) && format != b.format) {
            error = GoesWith(b.option, b.formatOption);
            return std::nullopt;
        }
    }
    // The export would otherwise write over the settings it was told to read.
    if (!parsed.settingsFile.empty() && SameFile(parsed.output, parsed.settingsFile)) {
        error = "the file " + parsed.output + " is the --settings file; choose another file";
        return std::nullopt;
    }
    return parsed;
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// One line of --library-list.
std::string EntryLine(const library::Measurement& m) {
    return QJsonDocument(library::EntryJson(m)).toJson(QJsonDocument::Compact).toStdString();
}

// --library-yield's object (data/schema/library-yield.schema.json): the runs of the plan named
// `plan` since `since`, how many passed, and each limit that failed with its step and how often;
// a step that could not run counts under its name with a null limit.
// Without a library (a SQLite file never made): no runs.
std::string YieldJson(const library::MeasurementLibrary* library, const std::string& plan,
                      const std::string& since) {
    // One limit of one step, with the number of times it failed; step and limit together are the
    // key.
    struct Failure {
        QString step;
        QJsonValue limit;
        int count = 0;
    };
    std::vector<Failure> failures;
    // Limits are matched as whole JSON values, so two limits of the same step that differ in one
    // member are counted apart. New keys go to the end, which keeps them in the order they were
    // first met.
    const auto count = [&failures](const QString& step, const QJsonValue& limit) {
        for (Failure& failure : failures) {
            if (failure.step == step && failure.limit == limit) {
                ++failure.count;
                return;
            }
        }
        failures.push_back({step, limit, 1});
    };
    int runs = 0;
    int passed = 0;
    // The library filters by kind and date, and the plan's name is compared below. A null library
    // gives an empty list, so the loop that uses the pointer is not entered.
    const std::vector<library::Measurement> all =
        library != nullptr ? library->List({library::MeasurementKind::kPlanRun, since})
                           : std::vector<library::Measurement>();
    for (const library::Measurement& run : all) {
        // A run without a plan object or name reads as an empty name, which matches nothing
        // because Parse refuses an empty plan name.
        if (run.context.value(QStringLiteral("plan")).toObject().value(QStringLiteral("name")).toString() !=
            QString::fromStdString(plan)) {
            continue;
        }
        ++runs;
        // Only a true verdict counts as passed; the rest fall into "failed", which is runs minus
        // passed.
        passed += run.passed == true ? 1 : 0;
        for (const library::Measurement& step : library->Steps(run.id)) {
            const QJsonObject line = step.data.value(QStringLiteral("step")).toObject();
            const QString name = Q(step.name);
            if (line.value(QStringLiteral("error")).isString()) {
                count(name, QJsonValue(QJsonValue::Null));  // the step could not run
                continue;
            }
            for (const QJsonValue& value : line.value(QStringLiteral("limits")).toArray()) {
                QJsonObject limit = value.toObject();
                // A limit that carries no verdict is taken as held.
                if (limit.value(QStringLiteral("pass")).toBool(true)) {
                    continue;
                }
                // The limit as the plan states it, without what this run measured.
                for (const char* measured : {"value", "pass", "at_hz", "note"}) {
                    // If they stayed, a limit missed with 0.012 in one run and 0.015 in another
                    // would appear as two limits failing once each, not as one failing twice.
                    limit.remove(QLatin1String(measured));
                }
                count(name, limit);
            }
        }
    }
    // Most frequent first. The sort is stable, so counts of 1, 3, 1 come out as the 3 and then the
    // two ones in the order they were met.
    std::stable_sort(failures.begin(), failures.end(),
                     [](const Failure& a, const Failure& b) { return a.count > b.count; });
    QJsonArray byLimit;
    for (const Failure& failure : failures) {
        QJsonObject entry;
        entry.insert(QStringLiteral("step"), failure.step);
        entry.insert(QStringLiteral("limit"), failure.limit);
        entry.insert(QStringLiteral("failures"), failure.count);
        byLimit.append(entry);
    }
    QJsonObject out;
    out.insert(QStringLiteral("plan"), Q(plan));
    out.insert(QStringLiteral("since_utc"),
               since.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(Q(since)));
    out.insert(QStringLiteral("runs"), runs);
    out.insert(QStringLiteral("passed"), passed);
    out.insert(QStringLiteral("failed"), runs - passed);
    // Three passed runs of four give 75. Without runs there is no percentage, so null stands in
    // place of a division by zero.
    out.insert(QStringLiteral("yield_percent"),
               runs == 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(100.0 * passed / runs));
    // These counts need not add up to "failed": one run that misses two limits is one failed run
    // but adds to two entries.
    out.insert(QStringLiteral("failures_by_limit"), byLimit);
    return QJsonDocument(out).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

int RunLibraryCommand(int argc, char** argv, std::span<const std::string_view> args) {
    std::string error;
    const std::optional<LibraryArguments> parsed = Parse(args, error);
    if (!parsed) {
        PrintMessage(error + std::string(kHelpHint));
        return 2;
    }
    // Tried before the library is opened, so a bad output path is reported without any work on the
    // measurement.
    if (!parsed->list && !parsed->yield) {
        try {
            SafeFileWriter::CheckWritable(parsed->output);
        } catch (const SafeFileError& e) {
            PrintMessage("the file " + e.path() + " cannot be written: " + e.reason());
            return 2;
        }
    }
    // A plot is drawn by widgets, off any screen.
    if (!parsed->plot.empty()) {
        // Qt chooses its platform when the QApplication is made, so this has to come before it. It
        // replaces a value already in the environment.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Widgets need a QApplication; the other requests make do with the core application, which
    // needs no display.
    const std::unique_ptr<QCoreApplication> application = parsed->plot.empty()
                                                              ? std::make_unique<QCoreApplication>(argc, argv)
                                                              : std::make_unique<QApplication>(argc, argv);
    try {
        // Stays null when --library gives the address, so the settings are then not opened at all.
        std::unique_ptr<settings::QtSettingsStore> store;
        if (parsed->library.empty()) {
            store = parsed->settingsFile.empty()
                        ? std::make_unique<settings::QtSettingsStore>()
                        : std::make_unique<settings::QtSettingsStore>(parsed->settingsFile);
        }
        const library::LibraryLocation location = LibraryLocationFor(parsed->library, store.get());
        // A SQLite library that was never made holds nothing; reading it makes no file.
        if (parsed->yield && location.backend == library::Backend::kSqlite &&
            !QFileInfo::exists(QString::fromStdString(location.sqlitePath))) {
            std::fputs((YieldJson(nullptr, parsed->plan, parsed->since) + "\n").c_str(), stdout);
            return 0;
        }
        // A yield has already been answered above. For a list an absent file is simply an empty
        // library and a success; for an export it means that the id cannot be found, which is exit
        // code 1. A library on a server skips this test and is opened below.
        if (location.backend == library::Backend::kSqlite &&
            !QFileInfo::exists(QString::fromStdString(location.sqlitePath))) {
            if (parsed->list) {
                if (parsed->csv) {
                    std::fputs(library::ListCsv({}).c_str(), stdout);
                }
                return 0;
            }
            PrintMessage("the library " + location.Describe() + " has no measurement " +
                         std::to_string(parsed->id));
            return 1;
        }
        const library::MeasurementLibrary library(location);
        if (parsed->yield) {
            std::fputs((YieldJson(&library, parsed->plan, parsed->since) + "\n").c_str(), stdout);
            return 0;
        }
        if (parsed->list && parsed->csv) {
            std::fputs(library::ListCsv(library.List({parsed->kind, parsed->since})).c_str(), stdout);
            return 0;
        }
        if (parsed->list) {
            // One compact JSON object a line; with no matching measurement nothing is printed and
            // the code is still 0.
            for (const library::Measurement& m : library.List({parsed->kind, parsed->since})) {
                const std::string line = EntryLine(m) + "\n";
                std::fputs(line.c_str(), stdout);
            }
            return 0;
        }
        const std::optional<library::Measurement> m = library.Find(parsed->id);
        if (!m) {
            PrintMessage("the library " + library.location().Describe() + " has no measurement " +
                         std::to_string(parsed->id));
            return 1;
        }
        if (parsed->plot.empty()) {
            library::ExportMeasurement(*m, parsed->request, parsed->output);
        } else {
            // The picture is complete in memory before the writer is made, so an error while
            // drawing comes before any of it is written to the output.
            const QByteArray picture = MeasurementPlot(*m, parsed->plot == "svg");
            SafeFileWriter file(parsed->output);
            file.Write(std::string_view(picture.constData(), static_cast<std::size_t>(picture.size())));
            file.Commit();
        }
    } catch (const library::LibraryError& e) {
        PrintMessage(e.what());
        return 1;
    } catch (const SafeFileError& e) {
        // The earlier check does not rule this out, since the path can become unwritable while the
        // library is being read.
        PrintMessage("the file " + e.path() + " cannot be written: " + e.reason());
        return 2;
    }
    return 0;
}

}  // namespace qm::app
