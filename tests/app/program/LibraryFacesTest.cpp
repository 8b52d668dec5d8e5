// The library's faces as a user runs them, on the built-in card: --store on the sweeps and
// the path check, --library-list and --library-export, on SQLite and (registered a second time
// with QM_LIBRARY_TEST_ADDRESS) on the test script's PostgreSQL server.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <complex>
#include <fstream>
#include <numbers>
#include <sstream>

#include "library/MeasurementLibrary.h"
#include "library/TestLibrary.h"
#include "support/JsonSchema.h"
#include "support/ProgramRun.h"
#include "support/StrictJson.h"

namespace qm::app {
namespace {

using library::test::TestLibraryPlace;
using test::ProgramRun;

class LibraryFacesTest : public ::testing::Test {
  protected:
    // A run of the program with the library's address in its arguments and its data folder in
    // the test's own.
    ProgramRun::Result Run(ProgramRun& run, QStringList args, bool withLibrary = true) {
        run.extraEnvironment.insert("XDG_DATA_HOME", place.folder.filePath("data"));
        if (withLibrary) {
            args << "--library" << QString::fromStdString(place.address);
        }
        return run.Run(args, 120000);
    }
    std::vector<nlohmann::json> List(QStringList args = {}) {
        ProgramRun run;
        const ProgramRun::Result listed = Run(run, QStringList{"--library-list"} + args);
        EXPECT_EQ(listed.exitCode, 0) << listed.err.toStdString();
        std::vector<nlohmann::json> lines;
        for (const QByteArray& line : listed.out.split('\n')) {
            if (!line.isEmpty()) {
                lines.push_back(test::ParseStrictJson(line.toStdString()));
                test::CheckAgainstSchema("library-entry", lines.back());
            }
        }
        return lines;
    }

    TestLibraryPlace place;
};

std::string ReadText(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll().toStdString();
}

// The built-in card's model: the gain and first-order corners (bilinear, corners pre-warped)
// as its own header describes them, in dB at `hz`.
double ModelGainDb(double hz, double rate) {
    const double t = std::tan(std::numbers::pi * hz / rate);
    const double high = t / std::tan(std::numbers::pi * 10.0 / rate);
    const double low = t / std::tan(std::numbers::pi * 12000.0 / rate);
    return -6.0 + 20.0 * std::log10(high / std::sqrt(1.0 + high * high)) - 10.0 * std::log10(1.0 + low * low);
}

TEST_F(LibraryFacesTest, ASweptSinesStoredImpulseResponseIsTheModelsAndItsFrdTheResponse) {
    ProgramRun sweep;
    sweep.ChooseBuiltInCard();
    {
        settings::QtSettingsStore store(sweep.settingsPath.toStdString());
        store.SaveSetting("SoundCard", "LoopbackModel", "-6,-80,-90,-100,10,12000,0");
    }
    const QString csv = sweep.folder.filePath("sweep.csv");
    const QString response = sweep.folder.filePath("response.csv");
    const ProgramRun::Result measured =
        Run(sweep, {"--sweep-frequency", csv, "--method", "swept", "--seconds", "2", "--response", response,
                    "--settings", sweep.settingsPath, "--store", "--name", "amplifier A", "--dut", "SN-77"});
    ASSERT_EQ(measured.exitCode, 0) << measured.err.toStdString();
    EXPECT_NE(measured.err.indexOf("stored as measurement"), -1) << measured.err.toStdString();

    const std::vector<nlohmann::json> lines = List({"--kind", "swept-sine"});
    ASSERT_EQ(lines.size(), 1U);
    const nlohmann::json& entry = lines[0];
    EXPECT_EQ(entry["name"], "amplifier A");
    EXPECT_EQ(entry["dut_serial"], "SN-77");
    EXPECT_EQ(entry["context"]["built_in_card"], true);
    EXPECT_EQ(entry["context"]["built_in_card_model"], "-6,-80,-90,-100,10,12000,0");
    EXPECT_EQ(entry["context"]["sample_rate"], 48000);
    EXPECT_EQ(entry["context"]["generator"]["method"], "swept");
    const QString id = QString::number(entry["id"].get<std::int64_t>());

    // The CSV files come back as the sweep wrote them.
    ProgramRun exporter;
    const QString csvBack = exporter.folder.filePath("back.csv");
    ASSERT_EQ(Run(exporter, {"--library-export", id, "--format", "csv", csvBack}).exitCode, 0);
    EXPECT_EQ(ReadText(csvBack), ReadText(csv));
    ASSERT_EQ(
        Run(exporter, {"--library-export", id, "--format", "csv", "--table", "response", csvBack}).exitCode,
        0);
    EXPECT_EQ(ReadText(csvBack), ReadText(response));

    // The FRD file holds the response's right channel as the response's CSV has it.
    const QString frd = exporter.folder.filePath("right.frd");
    ASSERT_EQ(Run(exporter, {"--library-export", id, "--format", "frd", "--channel", "right", frd}).exitCode,
              0);
    std::istringstream rows(ReadText(response));
    std::string row;
    std::getline(rows, row);
    std::string expected;
    while (std::getline(rows, row)) {
        std::vector<std::string> cells;
        std::istringstream split(row);
        for (std::string cell; std::getline(split, cell, ',');) {
            cells.push_back(cell);
        }
        if (cells.size() > 3 && cells[1] == "right" && !cells[2].empty() && !cells[3].empty()) {
            expected += cells[0] + " " + cells[2] + " " + cells[3] + "\n";
        }
    }
    const std::string frdText = ReadText(frd);
    ASSERT_TRUE(frdText.starts_with("*"));
    EXPECT_EQ(frdText.substr(frdText.find('\n') + 1), expected);
    EXPECT_GT(expected.size(), 100U);

    // The linear impulse response, read back through libsndfile, is the model's: its transform
    // at each frequency is the model's gain there.
    const QString wav = exporter.folder.filePath("linear.wav");
    ASSERT_EQ(Run(exporter, {"--library-export", id, "--format", "wav", wav}).exitCode, 0);
    SF_INFO info{};
    SNDFILE* file = sf_open(wav.toStdString().c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(info.samplerate, 48000);
    ASSERT_EQ(info.channels, 2);
    std::vector<float> samples(static_cast<std::size_t>(info.frames * 2));
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
    ASSERT_EQ(sf_readf_float(file, samples.data(), info.frames), info.frames);
    sf_close(file);
    for (const double hz : {500.0, 2000.0, 6000.0, 12000.0}) {
        for (int channel = 0; channel < 2; ++channel) {
            std::complex<double> sum = 0.0;
            for (sf_count_t k = 0; k < info.frames; ++k) {
                sum += static_cast<double>(samples[static_cast<std::size_t>(2 * k + channel)]) *
                       std::polar(1.0, -2.0 * std::numbers::pi * hz * static_cast<double>(k) / 48000.0);
            }
            EXPECT_NEAR(20.0 * std::log10(std::abs(sum)), ModelGainDb(hz, 48000.0), 0.05)
                << hz << " Hz, channel " << channel;
        }
    }
    // The harmonic ones are there too; a stepped sweep has none.
    ASSERT_EQ(Run(exporter, {"--library-export", id, "--format", "wav", "--harmonic", "2", wav}).exitCode, 0);

    // The response's plot: an SVG drawing that xmllint reads, holding a path for each channel of
    // as many points as the response has rows of that channel; and a PNG picture of it.
    const QString svg = exporter.folder.filePath("plot.svg");
    ASSERT_EQ(Run(exporter, {"--library-export", id, "--format", "svg", svg}).exitCode, 0);
    QProcess lint;
    lint.start("xmllint", {"--noout", svg});
    ASSERT_TRUE(lint.waitForFinished(30000));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
    std::size_t leftRows = 0;
    std::size_t rightRows = 0;
    std::istringstream all(ReadText(response));
    for (std::string line; std::getline(all, line);) {
        leftRows += line.find(",left,") != std::string::npos ? 1 : 0;
        rightRows += line.find(",right,") != std::string::npos ? 1 : 0;
    }
    std::vector<std::size_t> pathPoints;
    const QString drawing = QString::fromStdString(ReadText(svg));
    static const QRegularExpression path(R"re(<path[^>]* d="([^"]*)")re");
    for (auto it = path.globalMatch(drawing); it.hasNext();) {
        const QString d = it.next().captured(1);
        pathPoints.push_back(static_cast<std::size_t>(d.count('M') + d.count('L')));
    }
    EXPECT_EQ(pathPoints, (std::vector<std::size_t>{rightRows, leftRows}));  // the first drawn last
    EXPECT_GT(leftRows, 100U);
    const QString png = exporter.folder.filePath("plot.png");
    ASSERT_EQ(Run(exporter, {"--library-export", id, "--format", "png", png}).exitCode, 0);
    EXPECT_EQ(QImage(png).size(), QSize(900, 450));
}

// Two programs, each on its own built-in card, storing path checks into one library at once.
TEST_F(LibraryFacesTest, TwoProgramsStoringAtOnceLoseNothing) {
    ProgramRun first;
    ProgramRun second;
    std::vector<std::unique_ptr<QProcess>> running;
    for (ProgramRun* run : {&first, &second}) {
        run->ChooseBuiltInCard();
        run->extraEnvironment.insert("XDG_DATA_HOME", place.folder.filePath("data"));
        running.push_back(run->Start({"--check-path", "--settings", run->settingsPath, "--store", "--name",
                                      run == &first ? "first" : "second", "--library",
                                      QString::fromStdString(place.address)}));
    }
    for (const auto& process : running) {
        ASSERT_TRUE(process->waitForFinished(120000));
        EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
    }
    const std::vector<nlohmann::json> lines = List({"--kind", "path-check"});
    ASSERT_EQ(lines.size(), 2U);
    std::set<std::string> names{lines[0]["name"].get<std::string>(), lines[1]["name"].get<std::string>()};
    EXPECT_EQ(names, (std::set<std::string>{"first", "second"}));
    EXPECT_NE(lines[0]["id"], lines[1]["id"]);
    // Each check whole: its findings as a table of one row.
    ProgramRun exporter;
    const QString csv = exporter.folder.filePath("check.csv");
    ASSERT_EQ(Run(exporter, {"--library-export", QString::number(lines[1]["id"].get<std::int64_t>()),
                             "--format", "csv", csv})
                  .exitCode,
              0);
    const std::string check = ReadText(csv);
    EXPECT_TRUE(check.starts_with("bit_exact,channels,")) << check;
    EXPECT_EQ(std::count(check.begin(), check.end(), '\n'), 2);
}

// A plan's run kept with every step under it, each with its line, its limits and its verdict.
TEST_F(LibraryFacesTest, APlanRunIsKeptWithEveryStep) {
    ProgramRun run;
    run.ChooseBuiltInCard();
    const QString plan = run.folder.filePath("plan.json");
    {
        std::ofstream(plan.toStdString()) << R"({"name": "line check", "steps": [
                 {"name": "levels", "measure": "sweep-level", "sweep": {"frequency": 1000, "from": -20, "to": -14, "step": 6},
                  "limits": [{"column": "thd_percent", "channel": "both", "max": 100}]},
                 {"name": "path", "measure": "check-path", "limits": [{"reading": "latency_frames", "max": -1}]}]})";
    }
    const ProgramRun::Result ran = Run(run, {"--run-plan", plan, "--settings", run.settingsPath, "--store",
                                             "--dut", "LINE-9", "--operator", "Jo"});
    EXPECT_EQ(ran.exitCode, 1) << ran.err.toStdString();  // the path step's limit fails
    const std::vector<nlohmann::json> lines = List();
    ASSERT_EQ(lines.size(), 3U);
    const nlohmann::json& whole = lines[0];
    EXPECT_EQ(whole["kind"], "plan-run");
    EXPECT_EQ(whole["name"], "line check");
    EXPECT_EQ(whole["passed"], false);
    EXPECT_EQ(whole["parent_id"], nullptr);
    EXPECT_EQ(whole["context"]["plan"]["name"], "line check");
    const std::string kinds[] = {"level-sweep", "path-check"};
    const bool passed[] = {true, false};
    for (int i = 0; i < 2; ++i) {
        const nlohmann::json& step = lines[static_cast<std::size_t>(i + 1)];
        EXPECT_EQ(step["kind"], kinds[i]);
        EXPECT_EQ(step["parent_id"], whole["id"]);
        EXPECT_EQ(step["passed"], passed[i]);
        EXPECT_EQ(step["dut_serial"], "LINE-9");
        EXPECT_EQ(step["operator"], "Jo");
    }
    ProgramRun exporter;
    const QString csv = exporter.folder.filePath("levels.csv");
    ASSERT_EQ(Run(exporter, {"--library-export", QString::number(lines[1]["id"].get<std::int64_t>()),
                             "--format", "csv", csv})
                  .exitCode,
              0);
    const std::string rows = ReadText(csv);
    EXPECT_TRUE(rows.starts_with("frequency_hz,level_dbfs,channel,settled,")) << rows;
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 5);  // the header, 2 levels x 2 channels

    // The plan's yield: one run, failed by the path step's limit.
    ProgramRun yield;
    const ProgramRun::Result counted = Run(yield, {"--library-yield", "line check"});
    ASSERT_EQ(counted.exitCode, 0) << counted.err.toStdString();
    const nlohmann::json figures = test::ParseStrictJson(counted.out.trimmed().toStdString());
    test::CheckAgainstSchema("library-yield", figures);
    EXPECT_EQ(figures["runs"], 1);
    EXPECT_EQ(figures["passed"], 0);
    EXPECT_EQ(figures["failed"], 1);
    EXPECT_EQ(figures["yield_percent"], 0.0);
    ASSERT_EQ(figures["failures_by_limit"].size(), 1U);
    EXPECT_EQ(figures["failures_by_limit"][0]["step"], "path");
    EXPECT_EQ(figures["failures_by_limit"][0]["limit"],
              nlohmann::json::parse(R"({"reading":"latency_frames","max":-1})"));
    EXPECT_EQ(figures["failures_by_limit"][0]["failures"], 1);

    // The whole list for a spreadsheet: a header and a row per measurement, the run first.
    ProgramRun sheet;
    const ProgramRun::Result sheetRun = Run(sheet, {"--library-list", "--csv"});
    ASSERT_EQ(sheetRun.exitCode, 0) << sheetRun.err.toStdString();
    const QList<QByteArray> sheetRows = sheetRun.out.split('\n');
    ASSERT_EQ(sheetRows.size(), 5);  // the header, three measurements, the last line's end
    EXPECT_EQ(sheetRows[0],
              "id,kind,created_utc,station,name,notes,dut_serial,operator,passed,parent_id,sample_rate,"
              "format,program_version,output,input");
    const QList<QByteArray> first = sheetRows[1].split(',');
    ASSERT_EQ(first.size(), 15) << sheetRows[1].toStdString();
    EXPECT_EQ(first[0].toStdString(), whole["id"].dump());
    EXPECT_EQ(first[1], "plan-run");
    EXPECT_EQ(first[6], "LINE-9");
    EXPECT_EQ(first[8], "false");
    EXPECT_EQ(first[9], "");
    EXPECT_EQ(first[10], "48000");
    EXPECT_EQ(first[13], "Built-in Loopback Card Output");
    EXPECT_EQ(sheetRows[2].split(',')[9].toStdString(), whole["id"].dump());
}

// The yield of a plan over a period, from runs stored as --run-plan --store stores them.
TEST_F(LibraryFacesTest, APlansYieldCountsItsRunsAndEachLimitsFailures) {
    {
        library::MeasurementLibrary library(place.location);
        struct Run {
            const char* plan;
            const char* created;
            bool thdPasses;
            bool snrPasses;
            bool pathRan;
        };
        const Run runs[] = {
            {"amp", "2026-12-30T10:00:00.000Z", false, false, true},  // before the period
            {"amp", "2027-01-02T10:00:00.000Z", true, true, true},
            {"amp", "2027-01-02T11:00:00.000Z", false, true, true},
            {"amp", "2027-01-03T09:00:00.000Z", false, false, false},
            {"amp", "2027-01-03T10:00:00.000Z", true, true, true},
            {"other plan", "2027-01-03T10:00:00.000Z", false, false, true},
        };
        for (const Run& r : runs) {
            library::Measurement run;
            run.kind = library::MeasurementKind::kPlanRun;
            run.name = std::string("a run of ") + r.plan;  // --name may differ from the plan's name
            run.createdUtc = r.created;
            run.passed = r.thdPasses && r.snrPasses && r.pathRan;
            run.context.insert("plan", QJsonObject{{"name", r.plan}});
            library::Measurement readings;
            readings.kind = library::MeasurementKind::kReadings;
            readings.name = "THD at 1 kHz";
            readings.passed = r.thdPasses && r.snrPasses;
            readings.data.insert(
                "step", QJsonObject{{"error", QJsonValue::Null},
                                    {"limits", QJsonArray{QJsonObject{{"reading", "left.thd_percent"},
                                                                      {"max", 0.01},
                                                                      {"value", 0.02},
                                                                      {"pass", r.thdPasses}},
                                                          QJsonObject{{"reading", "left.snr_db"},
                                                                      {"min", 90},
                                                                      {"value", 80},
                                                                      {"pass", r.snrPasses}}}}});
            library::Measurement path;
            path.kind = library::MeasurementKind::kPathCheck;
            path.name = "Sound path";
            path.passed = r.pathRan;
            path.data.insert("step", QJsonObject{{"error", r.pathRan ? QJsonValue(QJsonValue::Null)
                                                                     : QJsonValue("no signal came back")},
                                                 {"limits", QJsonArray{}}});
            library.StoreWithSteps(run, {readings, path});
        }
    }
    ProgramRun run;
    const ProgramRun::Result counted = Run(run, {"--library-yield", "amp", "--since", "2027-01-01"});
    ASSERT_EQ(counted.exitCode, 0) << counted.err.toStdString();
    const nlohmann::json figures = test::ParseStrictJson(counted.out.trimmed().toStdString());
    test::CheckAgainstSchema("library-yield", figures);
    EXPECT_EQ(figures["plan"], "amp");
    EXPECT_EQ(figures["since_utc"], "2027-01-01T00:00:00.000Z");
    EXPECT_EQ(figures["runs"], 4);
    EXPECT_EQ(figures["passed"], 2);
    EXPECT_EQ(figures["failed"], 2);
    EXPECT_DOUBLE_EQ(figures["yield_percent"].get<double>(), 50.0);
    const nlohmann::json expected = nlohmann::json::parse(R"([
        {"step": "THD at 1 kHz", "limit": {"reading": "left.thd_percent", "max": 0.01}, "failures": 2},
        {"step": "THD at 1 kHz", "limit": {"reading": "left.snr_db", "min": 90}, "failures": 1},
        {"step": "Sound path", "limit": null, "failures": 1}])");
    EXPECT_EQ(figures["failures_by_limit"], expected) << figures.dump();
    // A plan without runs in the library has no yield.
    const nlohmann::json none =
        test::ParseStrictJson(Run(run, {"--library-yield", "never run"}).out.trimmed().toStdString());
    EXPECT_EQ(none["runs"], 0);
    EXPECT_EQ(none["yield_percent"], nullptr);
}

// A timed run with --store keeps the last line it printed: the same readings, the plan
// step's values of the same cycle beside them, and the run's context.
TEST_F(LibraryFacesTest, ATimedRunStoresTheReadingsOfItsLastLine) {
    ProgramRun run;
    run.ChooseBuiltInCard();
    const ProgramRun::Result ran =
        Run(run, {"--headless", "2", "--settings", run.settingsPath, "--start-current", "--store", "--name",
                  "bench", "--dut", "SN-5", "--notes", "warm"});
    ASSERT_EQ(ran.exitCode, 0) << ran.err.toStdString();
    const QList<QByteArray> printed = ran.out.trimmed().split('\n');
    ASSERT_FALSE(printed.isEmpty());
    const nlohmann::json last = test::ParseStrictJson(printed.back().toStdString());
    EXPECT_NE(ran.err.indexOf("stored as measurement"), -1) << ran.err.toStdString();

    library::MeasurementLibrary library(place.location);
    const std::vector<library::Measurement> stored = library.List({});
    ASSERT_EQ(stored.size(), 1U);
    const std::optional<library::Measurement> m = library.Find(stored[0].id);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->kind, library::MeasurementKind::kReadings);
    EXPECT_EQ(m->name, "bench");
    EXPECT_EQ(m->dutSerial, "SN-5");
    EXPECT_EQ(m->notes, "warm");
    EXPECT_FALSE(m->passed.has_value());
    EXPECT_EQ(m->context.value("devices").toObject().value("output").toString(),
              "Built-in Loopback Card Output");
    EXPECT_EQ(m->context.value("sample_rate").toInt(), 48000);
    const auto json = [](const QJsonValue& v) {
        return test::ParseStrictJson(
            QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact).toStdString());
    };
    EXPECT_EQ(json(m->data.value("readings")), last);
    const nlohmann::json step = json(m->data.value("step"));
    EXPECT_EQ(step["measure"], "readings");
    // The line writes dB and Hz to 3 decimals, THD to 6 significant digits.
    struct Reading {
        const char* name;
        double absolute;
        double relative;
    };
    for (const char* side : {"left", "right"}) {
        for (const Reading& r : {Reading{"fundamental_hz", 5e-4, 0.0}, Reading{"thd_percent", 0.0, 1e-5},
                                 Reading{"thdn_db", 5e-4, 0.0}, Reading{"snr_db", 5e-4, 0.0}}) {
            const double printed = last[side][r.name].get<double>();
            EXPECT_NEAR(step["values"][std::string(side) + "." + r.name].get<double>(), printed,
                        r.absolute + r.relative * std::abs(printed))
                << side << "." << r.name;
        }
    }
    EXPECT_GT(last["left"]["fundamental_hz"].get<double>(), 0.0);  // the generator's tone was read
}

// A library that cannot be written ends the run before it measures: no CSV, nothing stored.
TEST_F(LibraryFacesTest, ALibraryThatCannotBeOpenedEndsTheRunBeforeItMeasures) {
    ProgramRun run;
    run.ChooseBuiltInCard();
    const QString loose = run.folder.filePath("loose-password");
    { std::ofstream(loose.toStdString()) << "secret\n"; }
    ASSERT_EQ(::chmod(loose.toUtf8().constData(), 0644), 0);
    struct Case {
        QString address;
        const char* says;
    };
    const Case cases[] = {
        {"postgresql://qm:secret@localhost/line", "a password does not belong"},
        {"postgresql://qm@localhost/line?password_file=" + loose, "mode 0644"},
        {"mysql://localhost/line", "must start with"},
    };
    const QString csv = run.folder.filePath("never.csv");
    const QString plan = run.folder.filePath("plan.json");
    {
        std::ofstream(plan.toStdString())
            << R"({"name": "p", "steps": [{"name": "path", "measure": "check-path"}]})";
    }
    for (const Case& c : cases) {
        for (const QStringList& face :
             {QStringList{"--sweep-level", csv, "--from", "-20", "--to", "-14", "--step", "6"},
              QStringList{"--check-path"}, QStringList{"--run-plan", plan}, QStringList{"--headless", "2"}}) {
            const ProgramRun::Result refused = Run(
                run, face + QStringList{"--settings", run.settingsPath, "--store", "--library", c.address},
                false);
            EXPECT_EQ(refused.exitCode, 2) << c.address.toStdString();
            EXPECT_NE(refused.err.indexOf(c.says), -1) << refused.err.toStdString();
            EXPECT_EQ(refused.err.indexOf("secret"), -1) << refused.err.toStdString();
            EXPECT_TRUE(refused.out.isEmpty()) << refused.out.toStdString();
            EXPECT_FALSE(QFile::exists(csv));
        }
    }
    EXPECT_TRUE(List().empty());
}

TEST_F(LibraryFacesTest, WrongLibraryArgumentsAreRefusedWithTheirReason) {
    ProgramRun run;
    const QString out = run.folder.filePath("out.csv");
    struct Case {
        QStringList args;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        {{"--sweep-level", out, "--name", "x"}, 2, "go with --store"},
        {{"--check-path", "--dut", "SN"}, 2, "go with --store"},
        {{"--check-path", "--store", "--store"}, 2, "--store is given twice"},
        {{"--run-plan", out, "--notes", "x"},
         2,
         "go with --store"},  // --dut and --operator are the plan's own
        {{"--store"}, 2, "go with --check-path, --headless"},
        {{"--headless", "0", "--store"}, 2, "need a run of some seconds"},
        {{"--sweep-level", out, "--store", "--name"}, 2, "--name needs"},
        {{"--library-list", "--kind", "sweep"}, 2, "frequency-sweep, level-sweep"},
        {{"--library-list", "--since", "yesterday"}, 2, "--since needs a date"},
        {{"--library-list", "extra"}, 2, "unknown argument"},
        {{"--library-export", "x", "--format", "csv", out}, 2, "needs the measurement's id"},
        {{"--library-export", "1", out}, 2, "needs --format"},
        {{"--library-export", "1", "--format", "csv"}, 2, "the path of the file"},
        {{"--library-export", "1", "--format", "pdf", out}, 2, "csv, frd, wav, png or svg"},
        {{"--library-export", "1", "--format", "svg", "--channel", "left", out}, 2, "it takes no --table"},
        {{"--library-export", "1", "--format", "wav", "--channel", "left", out},
         2,
         "--channel goes with --format frd"},
        {{"--library-export", "1", "--format", "wav", "--harmonic", "6", out}, 2, "1 (the linear one) to 5"},
        {{"--library-export", "99", "--format", "csv", out}, 1, "has no measurement 99"},
        {{"--library-yield"}, 2, "needs the plan's name"},
        {{"--library-yield", "p", "--format", "csv"}, 2, "unknown argument"},
        {{"--library-yield", "p", "--since", "2027-13-01"}, 2, "--since needs a date"},
    };
    for (const Case& c : cases) {
        const bool library = c.args.front().startsWith("--library-");
        const ProgramRun::Result refused = Run(run, c.args, library);
        EXPECT_EQ(refused.exitCode, c.exitCode)
            << c.args.join(' ').toStdString() << ": " << refused.err.toStdString();
        EXPECT_NE(refused.err.indexOf(c.says), -1)
            << c.args.join(' ').toStdString() << ": " << refused.err.toStdString();
        EXPECT_FALSE(QFile::exists(out));
    }
}

// Without --library the setting Library/Address names the library, and without it the user's
// own file in the data folder.
TEST_F(LibraryFacesTest, TheLibraryIsTheSettingsOrElseTheUsersOwnFile) {
    ProgramRun run;
    run.ChooseBuiltInCard();
    {
        settings::QtSettingsStore store(run.settingsPath.toStdString());
        store.SaveSetting("Library", "Address", place.address);
    }
    // Reading the user's own library before any store makes no file.
    const QString file = place.folder.filePath("data/quillonmeter/measurements.sqlite");
    ProgramRun reader;
    const ProgramRun::Result none = Run(reader, {"--library-list"}, false);
    EXPECT_EQ(none.exitCode, 0) << none.err.toStdString();
    EXPECT_TRUE(none.out.isEmpty());
    EXPECT_EQ(
        Run(reader, {"--library-export", "1", "--format", "csv", reader.folder.filePath("x.csv")}, false)
            .exitCode,
        1);
    EXPECT_FALSE(QFile::exists(file));
    ASSERT_EQ(Run(run, {"--check-path", "--settings", run.settingsPath, "--store"}, false).exitCode, 0);
    EXPECT_EQ(List().size(), 1U);
    ProgramRun plain;
    plain.ChooseBuiltInCard();
    const ProgramRun::Result own =
        Run(plain, {"--check-path", "--settings", plain.settingsPath, "--store"}, false);
    ASSERT_EQ(own.exitCode, 0);
    EXPECT_NE(own.err.indexOf(("in sqlite:" + file).toUtf8()), -1) << own.err.toStdString();
    EXPECT_TRUE(QFile::exists(file));
    struct stat folder {};
    ASSERT_EQ(::stat(place.folder.filePath("data/quillonmeter").toUtf8().constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700U);
    EXPECT_EQ(List().size(), 1U);  // the library of the address, not the user's file
}

}  // namespace
}  // namespace qm::app
