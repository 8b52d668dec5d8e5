#include "app/program/LibraryCommand.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/program/LibraryStoring.h"
#include "common/ConsoleMessage.h"
#include "common/NumberText.h"
#include "common/SafeFileWriter.h"
#include "common/SameFile.h"
#include "library/LibraryExport.h"
#include "library/MeasurementLibrary.h"
#include "settings/QtSettingsStore.h"

namespace qm::app {

namespace {

struct LibraryArguments {
    bool list = false;
    std::int64_t id = 0;
    std::optional<library::MeasurementKind> kind;
    std::string since;  // UTC text
    library::ExportRequest request;
    bool formatGiven = false;
    std::string output;
    std::string library;
    std::string settingsFile;
};

std::optional<LibraryArguments> Parse(std::span<const std::string_view> args, std::string& error) {
    LibraryArguments parsed;
    parsed.list = args.front() == "--library-list";
    std::size_t i = 1;
    if (!parsed.list) {
        const std::optional<std::int64_t> id = args.size() > 1 ? ParseWhole(args[1], 1) : std::nullopt;
        if (!id) {
            error =
                "--library-export needs the measurement's id (a whole number, as --library-list gives it)";
            return std::nullopt;
        }
        parsed.id = *id;
        i = 2;
    }
    std::set<std::string_view> given;
    for (; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (!arg.starts_with("--")) {
            if (parsed.list || !parsed.output.empty() || arg.empty()) {
                error = "unknown argument \"" + std::string(arg) + "\" for " + std::string(args.front());
                return std::nullopt;
            }
            parsed.output = std::string(arg);
            continue;
        }
        if (!given.insert(arg).second) {
            error = std::string(arg) + " is given twice";
            return std::nullopt;
        }
        const bool hasValue = i + 1 < args.size() && !args[i + 1].empty();
        const std::string value = hasValue ? std::string(args[i + 1]) : std::string();
        const auto needs = [&](const std::string& what) {
            error = std::string(arg) + " needs " + what;
            return std::nullopt;
        };
        if (arg == "--library") {
            if (!hasValue) {
                return needs("the library's address (postgresql://... or sqlite:PATH)");
            }
            parsed.library = value;
        } else if (arg == "--settings") {
            if (!hasValue) {
                return needs("the path of a settings file");
            }
            parsed.settingsFile = value;
        } else if (parsed.list && arg == "--kind") {
            parsed.kind = hasValue ? library::ParseKind(value) : std::nullopt;
            if (!parsed.kind) {
                return needs("a kind of measurement: " + library::KindNames());
            }
        } else if (parsed.list && arg == "--since") {
            const std::optional<std::string> since = hasValue ? library::UtcTextOf(value) : std::nullopt;
            if (!since) {
                return needs("a date (2027-01-04) or a date and time (2027-01-04T08:30:00Z)");
            }
            parsed.since = *since;
        } else if (!parsed.list && arg == "--format") {
            const std::optional<library::ExportFormat> format =
                hasValue ? library::ParseExportFormat(value) : std::nullopt;
            if (!format) {
                return needs("csv, frd or wav");
            }
            parsed.request.format = *format;
            parsed.formatGiven = true;
        } else if (!parsed.list && arg == "--table") {
            if (!hasValue) {
                return needs("the name of the measurement's table (sweep, response, check)");
            }
            parsed.request.table = value;
        } else if (!parsed.list && arg == "--channel") {
            if (value != "left" && value != "right") {
                return needs("left or right");
            }
            parsed.request.channel = value == "left" ? 0 : 1;
        } else if (!parsed.list && arg == "--harmonic") {
            const std::optional<std::int64_t> harmonic = hasValue ? ParseWhole(value, 1, 5) : std::nullopt;
            if (!harmonic) {
                return needs("the impulse response's harmonic: 1 (the linear one) to 5");
            }
            parsed.request.harmonic = static_cast<std::int32_t>(*harmonic);
        } else {
            error = "unknown argument \"" + std::string(arg) + "\" for " + std::string(args.front());
            return std::nullopt;
        }
        ++i;
    }
    if (parsed.list) {
        return parsed;
    }
    if (!parsed.formatGiven) {
        error = "--library-export needs --format csv, frd or wav";
        return std::nullopt;
    }
    if (parsed.output.empty()) {
        error = "--library-export needs the path of the file to write, last";
        return std::nullopt;
    }
    const library::ExportFormat format = parsed.request.format;
    if ((given.contains("--table") && format != library::ExportFormat::kCsv) ||
        (given.contains("--channel") && format != library::ExportFormat::kFrd) ||
        (given.contains("--harmonic") && format != library::ExportFormat::kWav)) {
        error = "--table goes with --format csv, --channel with --format frd, --harmonic with --format wav";
        return std::nullopt;
    }
    if (!parsed.settingsFile.empty() && SameFile(parsed.output, parsed.settingsFile)) {
        error = "the file " + parsed.output + " is the --settings file; choose another file";
        return std::nullopt;
    }
    return parsed;
}

QJsonValue Optional(const std::optional<bool>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// One line of --library-list (data/schema/library-entry.schema.json).
std::string EntryLine(const library::Measurement& m) {
    QJsonObject line;
    line.insert(QStringLiteral("id"), static_cast<qint64>(m.id));
    const std::string_view kind = library::KindName(m.kind);
    line.insert(QStringLiteral("kind"),
                QString::fromLatin1(kind.data(), static_cast<qsizetype>(kind.size())));
    line.insert(QStringLiteral("created_utc"), Q(m.createdUtc));
    line.insert(QStringLiteral("station"), Q(m.station));
    line.insert(QStringLiteral("name"), Q(m.name));
    line.insert(QStringLiteral("notes"), Q(m.notes));
    line.insert(QStringLiteral("dut_serial"), Q(m.dutSerial));
    line.insert(QStringLiteral("operator"), Q(m.operatorName));
    line.insert(QStringLiteral("passed"), Optional(m.passed));
    line.insert(QStringLiteral("parent_id"),
                m.parentId ? QJsonValue(static_cast<qint64>(*m.parentId)) : QJsonValue(QJsonValue::Null));
    line.insert(QStringLiteral("context"), m.context);
    return QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

int RunLibraryCommand(int argc, char** argv, std::span<const std::string_view> args) {
    std::string error;
    const std::optional<LibraryArguments> parsed = Parse(args, error);
    if (!parsed) {
        PrintMessage(error);
        return 2;
    }
    if (!parsed->list) {
        try {
            SafeFileWriter::CheckWritable(parsed->output);
        } catch (const SafeFileError& e) {
            PrintMessage("the file " + e.path() + " cannot be written: " + e.reason());
            return 2;
        }
    }
    const QCoreApplication application(argc, argv);
    try {
        std::unique_ptr<settings::QtSettingsStore> store;
        if (parsed->library.empty()) {
            store = parsed->settingsFile.empty()
                        ? std::make_unique<settings::QtSettingsStore>()
                        : std::make_unique<settings::QtSettingsStore>(parsed->settingsFile);
        }
        const library::LibraryLocation location = LibraryLocationFor(parsed->library, store.get());
        // A SQLite library that was never made holds nothing; reading it makes no file.
        if (location.backend == library::Backend::kSqlite &&
            !QFileInfo::exists(QString::fromStdString(location.sqlitePath))) {
            if (parsed->list) {
                return 0;
            }
            PrintMessage("the library " + location.Describe() + " has no measurement " +
                         std::to_string(parsed->id));
            return 1;
        }
        const library::MeasurementLibrary library(location);
        if (parsed->list) {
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
        library::ExportMeasurement(*m, parsed->request, parsed->output);
    } catch (const library::LibraryError& e) {
        PrintMessage(e.what());
        return 1;
    } catch (const SafeFileError& e) {
        PrintMessage("the file " + e.path() + " cannot be written: " + e.reason());
        return 2;
    }
    return 0;
}

}  // namespace qm::app
