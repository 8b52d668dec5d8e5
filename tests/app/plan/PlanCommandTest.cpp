// --run-plan as a separate process on the built-in card: a plan that passes, one whose limit
// fails (the JUnit report read as a CI system reads it names the limit), plans that cannot be
// read (exit code 2, the step and the key named), an output that cannot be written, and a run
// ended by SIGTERM.

#include <gtest/gtest.h>

#include <signal.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <numbers>

#include "TestSupport.h"
#include "common/DeviceGuid.h"
#include "settings/QtSettingsStore.h"
#include "support/ProgramRun.h"
#include "support/StrictJson.h"

namespace qm::app {
namespace {

// Runs the program as a child process and judges it from outside, by its exit code, its JSON
// lines, its standard error and the report files it leaves. A test chooses the card first, then
// writes the plan, then starts the program, which gets both paths on its command line. Run waits
// for the end and gathers a Result; the SIGTERM test starts the process itself so that it can
// signal it midway. Expected codes are 0 when the limits hold, 1 for a failed limit or an
// interrupted run, and 2 when the plan, the arguments or an output are refused.
constexpr const char* kPerfectCard = "0,-400,-400,-400,0,0,0";

// The PDF's page size as pdfinfo says it: "595 x 842 pts (A4)".
QString PageSize(const QString& pdf) {
    QProcess info;
    info.start("pdfinfo", {pdf});
    EXPECT_TRUE(info.waitForFinished(30000));
    static const QRegularExpression size("Page size:\\s+(.*)");
    return size.match(QString::fromUtf8(info.readAllStandardOutput())).captured(1).trimmed();
}

class PlanCommandTest : public ::testing::Test {
  protected:
    void SetUp() override { test::App(); }

    // The built-in card with `model` as its device under test.
    void UseCard(const std::string& model) {
        // Starts from no settings file, so a second call in one test cannot inherit values from
        // the first. The model is saved last, on top of the card choice.
        QFile::remove(settingsPath);
        program.ChooseBuiltInCard();
        // The store is a temporary that is destroyed at the end of this statement, so the test
        // holds no open store when the program starts.
        settings::QtSettingsStore(settingsPath.toStdString())
            .SaveSetting("SoundCard", "LoopbackModel", model);
    }

    // Replaces the whole plan, since WriteOnly truncates. The file is flushed and closed when
    // `file` goes out of scope, which is before the program can read it. A failed ASSERT here
    // leaves only this helper; the calling test goes on.
    void WritePlan(const QByteArray& text) {
        QFile file(planPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    struct Result {
        int exitCode = -1;
        QList<QJsonObject> lines;  // standard output, each line read as JSON
        QByteArray out;
        QByteArray err;
    };

    Result Run(const QStringList& args) {
        const qm::test::ProgramRun::Result run = program.Run(args, 90000);
        Result r{run.exitCode, {}, run.out, run.err};
        for (const QByteArray& line : r.out.split('\n')) {
            if (!line.isEmpty()) {
                qm::test::ParseFaceJson(line.toStdString(), "plan-step");  // throws where it departs
                QJsonParseError error{};
                r.lines.push_back(QJsonDocument::fromJson(line, &error).object());
                EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
            }
        }
        return r;
    }

    // The JUnit file as tests/plans/read_junit.py (Python's xml.etree) reads it.
    QJsonObject ReadJUnit() {
        QProcess reader;
        reader.start("python3", {QM_JUNIT_READER, junitPath});
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void. If
        // the reader fails, the caller gets an empty object, whose fields read as empty strings
        // and zeros.
        EXPECT_TRUE(reader.waitForFinished(30000));
        EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    }

    qm::test::ProgramRun program;
    // This and the next member refer into `program`, and the two paths after them are built from
    // `folder`. Members are initialised in the order of declaration, so `program` has to stay
    // first.
    QTemporaryDir& folder = program.folder;
    const QString& settingsPath = program.settingsPath;
    const QString planPath = folder.filePath("plan.json");
    const QString junitPath = folder.filePath("out.xml");
};

TEST_F(PlanCommandTest, APlanWhoseLimitsHoldEndsWith0AndACiReaderSeesEveryStepPass) {
    UseCard(kPerfectCard);
    WritePlan(R"({"name": "Perfect card", "steps": [
      {"name": "1 kHz", "generator": {"tones": [{"type": "sine", "start": 1000}], "level": -6, "dither": true,
                                 "running": true},
       "settle_s": 0.5, "measure": "readings",
       "limits": [{"reading": "left.thd_percent", "max": 0.02}, {"reading": "right.snr_db", "min": 70},
                  {"reading": "left.fundamental_dbfs", "min": -18.2, "max": -17.9}]},
      {"name": "Path", "settle_s": 0, "measure": "check-path", "limits": [{"reading": "bit_exact", "equals": true}]},
      {"name": "Two levels", "settle_s": 0, "measure": "sweep-level",
       "sweep": {"frequency": 1000, "from": -30, "to": -20, "step": 10},
       "limits": [{"column": "thd_percent", "channel": "left", "max": 0.01}]}]})");
    const Result r = Run({"--run-plan", planPath, "--junit", junitPath, "--settings", settingsPath});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    // Fatal, because the checks below index the list up to element 2.
    ASSERT_EQ(r.lines.size(), 3);
    for (const QJsonObject& line : r.lines) {
        EXPECT_TRUE(line["pass"].toBool()) << QJsonDocument(line).toJson().toStdString();
    }
    EXPECT_EQ(r.lines[0]["limits"].toArray().size(), 3);
    // The level sweep goes from -30 to -20 in steps of 10, which gives -30 and -20. Both channels
    // are in the rows although the limit names only the left one.
    EXPECT_EQ(r.lines[2]["rows"].toArray().size(), 4);  // two points, two channels
    const QJsonObject report = ReadJUnit();
    const QJsonObject suite = report["suites"].toArray().at(0).toObject();
    EXPECT_EQ(suite["name"].toString(), "Perfect card");
    EXPECT_EQ(suite["tests"].toInt(), 3);
    // A missing field would read as 0 too, so this check counts only together with the name and
    // the 3 tests checked before it.
    EXPECT_EQ(suite["failures"].toInt(), 0);
    EXPECT_EQ(suite["cases"].toArray().at(1).toObject()["name"].toString(), "Path");
}

// A converter figure as a plan step: the perfect card's idle noise is the 16-bit dither's floor,
// -94.1 dBFS over the band at 48000 Hz, which a bound of -93 holds and one of -95 does not.
TEST_F(PlanCommandTest, AFigureStepJudgesItsValues) {
    UseCard(kPerfectCard);
    WritePlan(R"({"name": "Converter", "steps": [
      {"name": "Idle noise", "settle_s": 0, "measure": "idle-noise",
       "limits": [{"reading": "left.noise_dbfs", "max": -93}, {"reading": "right.noise_dbfs", "max": -95}]}]})");
    const Result r = Run({"--run-plan", planPath, "--settings", settingsPath});
    ASSERT_EQ(r.exitCode, 1) << r.out.toStdString() << r.err.toStdString();
    ASSERT_EQ(r.lines.size(), 1);
    const QJsonObject line = r.lines[0];
    EXPECT_EQ(line["measure"].toString(), "idle-noise");
    EXPECT_NEAR(line["values"].toObject()["left.noise_dbfs"].toDouble(), -94.1, 0.2);
    const QJsonArray limits = line["limits"].toArray();
    ASSERT_EQ(limits.size(), 2);
    EXPECT_TRUE(limits[0].toObject()["pass"].toBool());
    EXPECT_FALSE(limits[1].toObject()["pass"].toBool());
}

TEST_F(PlanCommandTest, AFailedLimitEndsWith1AndTheJUnitFailureNamesIt) {
    UseCard("6,-70,-90,-110,0,0,0");  // harmonics 70 dB down: 0.03 %
    WritePlan(R"({"name": "Amp", "steps": [
      {"name": "THD", "generator": {"tones": [{"start": 1000}], "level": -12, "running": true}, "settle_s": 0.5,
       "measure": "readings", "limits": [{"reading": "left.thd_percent", "max": 0.001},
                                         {"reading": "right.thd_percent", "max": 1}]},
      {"name": "Band", "settle_s": 0, "measure": "sweep-frequency",
       "sweep": {"from": 500, "to": 2000, "points_per_octave": 1, "level_dbfs": -20},
       "limits": [{"column": "level_dbfs", "from_hz": 5000, "max": 0}]}]})");
    const QString pdf = folder.filePath("report.pdf");
    // A4 paper by the locale (LC_ALL empty counts as not set).
    program.extraEnvironment.insert("LC_ALL", "");
    program.extraEnvironment.insert("LC_PAPER", "de_DE.UTF-8");
    const Result r =
        Run({"--run-plan", planPath, "--junit", junitPath, "--report", pdf, "--settings", settingsPath});
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    ASSERT_EQ(r.lines.size(), 2);
    const QJsonArray limits = r.lines[0]["limits"].toArray();
    EXPECT_FALSE(limits[0].toObject()["pass"].toBool());
    EXPECT_GT(limits[0].toObject()["value"].toDouble(), 0.001);
    EXPECT_TRUE(limits[1].toObject()["pass"].toBool());
    const QJsonObject suite = ReadJUnit()["suites"].toArray().at(0).toObject();
    EXPECT_EQ(suite["failures"].toInt(), 2);
    const QJsonArray cases = suite["cases"].toArray();
    const QString failure = cases[0].toObject()["failure"].toString();
    EXPECT_TRUE(failure.startsWith("left.thd_percent max 0.001: value 0.0")) << failure.toStdString();
    EXPECT_FALSE(failure.contains("right.")) << failure.toStdString();
    // No row lies above 5000 Hz: a limit that judges nothing fails.
    EXPECT_EQ(cases[1].toObject()["failure"].toString(),
              "level_dbfs of both channels from 5000 Hz max 0: no row in the range");
    // The PDF report's text, read back.
    QProcess text;
    text.start("pdftotext", {"-layout", pdf, "-"});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString report = QString::fromUtf8(text.readAllStandardOutput()).simplified();
    for (const char* expected :
         {"Test plan: Amp", "Built-in Loopback Card Input", "48000 Hz, 16-bit", "Result: FAIL",
          "1. THD (readings) FAIL", "left.thd_percent max 0.001", "right.thd_percent max 1",
          "2. Band (sweep-frequency) FAIL", "no row in the range FAIL",
          "THD (%) against frequency left right", "Level (dBFS) against frequency"}) {
        EXPECT_TRUE(report.contains(expected)) << expected << "\n" << report.toStdString();
    }
    // A limit over a range without rows draws no line.
    EXPECT_FALSE(report.contains("max 0 dBFS")) << report.toStdString();
    EXPECT_EQ(PageSize(pdf), "595 x 842 pts (A4)");
}

// A step whose generator cannot play is an error of the step in JUnit (the device is not to
// blame), and the next step runs; a pair played by a plan leaves the signal memory as it was, so
// that the plan runs alike every time.
TEST_F(PlanCommandTest, AStepThatCannotStartIsAnErrorAndAPairRunsEveryTime) {
    UseCard(kPerfectCard);
    WritePlan(R"({"name": "Edges", "steps": [
      {"name": "Too low", "generator": {"tones": [{"start": 10}], "running": true}, "settle_s": 0,
       "measure": "readings", "limits": [{"reading": "left.thd_percent", "max": 1}]},
      {"name": "Pair", "generator": {"tones": [{"start": 1000}, {"start": 3000}], "level": -6, "running": true},
       "settle_s": 0.5, "measure": "readings", "limits": [{"reading": "left.multitone", "equals": true}]}]})");
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const Result r = Run({"--run-plan", planPath, "--junit", junitPath, "--settings", settingsPath});
        EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
        ASSERT_EQ(r.lines.size(), 2) << r.out.toStdString();
        EXPECT_EQ(r.lines[0]["error"].toString(),
                  "the generator cannot be set: tones[0].start: must lie from 20 to below 24000 Hz (half the "
                  "rate of "
                  "48000 Hz)");
        EXPECT_TRUE(r.lines[1]["pass"].toBool()) << r.out.toStdString();
        const QJsonObject suite = ReadJUnit()["suites"].toArray().at(0).toObject();
        EXPECT_EQ(suite["errors"].toInt(), 1);
        EXPECT_EQ(suite["failures"].toInt(), 0);
        const QJsonObject tooLow = suite["cases"].toArray().at(0).toObject();
        EXPECT_TRUE(tooLow["failure"].isNull());
        EXPECT_TRUE(tooLow["error"].toString().contains("tones[0].start: must lie from 20"))
            << tooLow["error"].toString().toStdString();
        settings::QtSettingsStore store(settingsPath.toStdString());
        EXPECT_EQ(
            QString::fromStdString(store.GetSetting("Signal Generator", "NumberOfTones", "0")).trimmed(),
            "0");
    }
}

// At 192000 Hz a standard reading is made every fourth cycle and published again between:
// a step that changes the level (dB below the generator's maximum of -12.04 dBFS) takes a
// reading made after its settling time, not the last step's reading published again.
TEST_F(PlanCommandTest, AStepReadsTheLevelItSetAtTheFastestRate) {
    UseCard(kPerfectCard);
    settings::QtSettingsStore(settingsPath.toStdString()).SaveSetting("SoundCard", "SampleRate", "10");
    WritePlan(R"({"name": "Levels", "steps": [
      {"name": "-30", "generator": {"tones": [{"start": 1000}], "level": -30, "running": true}, "settle_s": 0.3,
       "measure": "readings", "limits": [{"reading": "left.fundamental_dbfs", "min": -42.2, "max": -41.8}]},
      {"name": "-20", "generator": {"tones": [{"start": 1000}], "level": -20, "running": true}, "settle_s": 0.05,
       "measure": "readings", "limits": [{"reading": "left.fundamental_dbfs", "min": -32.2, "max": -31.8}]},
      {"name": "-25", "generator": {"tones": [{"start": 1000}], "level": -25, "running": true}, "settle_s": 0.05,
       "measure": "readings", "limits": [{"reading": "left.fundamental_dbfs", "min": -37.2, "max": -36.8}]}]})");
    const Result r = Run({"--run-plan", planPath, "--settings", settingsPath});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    ASSERT_EQ(r.lines.size(), 3);
    for (const QJsonObject& line : r.lines) {
        EXPECT_TRUE(line["pass"].toBool()) << QJsonDocument(line).toJson().toStdString();
    }
}

// 1 kHz, then 3 kHz 24 dB lower, then 1 kHz again with the default settling time: the old
// tone lies on the new one's third harmonic, so a reading whose span began before the change
// came back through the play ring reads percents. The readings of the last step are those of
// the card's model alone: its 2nd and 3rd harmonics at -80 and -90 dBc before its first-order
// filters (high-pass 10 Hz, low-pass 30 kHz or 0.45 x the rate, corners pre-warped). The
// output is dithered: undithered, the rounding of a tone of a whole number of samples a period
// lands on its harmonics. The 16-bit capture's rounding, dithered only by the card's noise at a
// third of a step, adds up to a tenth; one block of the old tone in the span would add a
// hundred times the THD.
TEST_F(PlanCommandTest, AReadingAfterAToneChangeHoldsNothingOfTheOldTone) {
    const auto gain = [](double hz, double rate) {
        const double low = std::min(30000.0, 0.45 * rate);
        const double t = std::tan(std::numbers::pi * hz / rate);
        const double tl = t / std::tan(std::numbers::pi * low / rate);
        const double th = std::tan(std::numbers::pi * 10.0 / rate) / t;
        return 1.0 / std::sqrt((1.0 + tl * tl) * (1.0 + th * th));
    };
    struct RateCase {
        const char* index;  // of the rates the settings keep
        double rate;
    };
    for (const RateCase& c : {RateCase{"5", 8000}, RateCase{"2", 32000}, RateCase{"0", 48000}}) {
        SCOPED_TRACE(c.rate);
        QFile::remove(settingsPath);
        program.ChooseBuiltInCard();
        settings::QtSettingsStore(settingsPath.toStdString()).SaveSetting("SoundCard", "SampleRate", c.index);
        WritePlan(R"({"name": "Tone change", "steps": [
          {"name": "1 kHz", "generator": {"tones": [{"start": 1000}], "level": -6, "dither": true,
                                     "running": true}, "measure": "readings"},
          {"name": "3 kHz", "generator": {"tones": [{"start": 3000}], "level": -30, "dither": true,
                                   "running": true}, "measure": "readings"},
          {"name": "1 kHz again", "generator": {"tones": [{"start": 1000}], "level": -6, "dither": true,
                                     "running": true}, "measure": "readings"}]})");
        const Result r = Run({"--run-plan", planPath, "--settings", settingsPath});
        ASSERT_EQ(r.lines.size(), 3) << r.out.toStdString() << r.err.toStdString();
        const double h1 = gain(1000, c.rate);
        const double h2 = 1e-4 * gain(2000, c.rate) / h1;
        const double h3 = std::pow(10.0, -4.5) * gain(3000, c.rate) / h1;
        const double thd = 100.0 * std::sqrt(h2 * h2 + h3 * h3);
        for (const int step : {0, 2}) {
            const QJsonObject values = r.lines[step]["values"].toObject();
            EXPECT_TRUE(values["left.settled"].toBool())
                << QJsonDocument(r.lines[step]).toJson().toStdString();
            EXPECT_NEAR(values["left.thd_percent"].toDouble(), thd, 0.2 * thd)
                << QJsonDocument(r.lines[step]).toJson().toStdString();
            EXPECT_NEAR(values["right.thd_percent"].toDouble(), thd, 0.2 * thd);
        }
    }
}

// The bundled example plan on a first start (no rate stored: 32000 Hz, where its sweep to
// 20000 Hz cannot play): its device block runs the devices at 48000 Hz and 24 bits, and the
// settings keep no rate of it. --validate says so without running anything, and refuses a plan
// without the block at the stored rate. The JUnit file names what the run was made with and
// the PDF report the device under test, the operator, the program, the zone and the pages.
TEST_F(PlanCommandTest, TheExamplePlanRunsOnAFirstStartAtItsOwnRateAndFormat) {
    QFile::remove(settingsPath);
    {
        settings::QtSettingsStore store(settingsPath.toStdString());
        store.SaveSetting("SoundCard", "Input", DeviceGuid(kLoopbackInputName));
        store.SaveSetting("SoundCard", "Output", DeviceGuid(kLoopbackOutputName));
    }
    const QString example = QM_EXAMPLE_PLAN;
    const Result valid = Run({"--run-plan", example, "--validate", "--settings", settingsPath});
    EXPECT_EQ(valid.exitCode, 0) << valid.err.toStdString();
    EXPECT_TRUE(valid.err.contains("can run at 48000 Hz")) << valid.err.toStdString();
    EXPECT_TRUE(valid.out.isEmpty());
    QFile plan(example);
    ASSERT_TRUE(plan.open(QIODevice::ReadOnly));
    QByteArray withoutDevice = plan.readAll();
    withoutDevice.replace(R"("device": {"rate": 48000, "format": "24"},)", "");
    WritePlan(withoutDevice);
    const Result refused = Run({"--run-plan", planPath, "--validate", "--settings", settingsPath});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(
        refused.err.contains("cannot run at 32000 Hz: steps[2] (Frequency response and distortion) sweep:"))
        << refused.err.toStdString();

    const QString pdf = folder.filePath("report.pdf");
    // Letter paper by the locale.
    program.extraEnvironment.insert("LC_ALL", "");
    program.extraEnvironment.insert("LC_PAPER", "en_US.UTF-8");
    const Result r = Run({"--run-plan", example, "--junit", junitPath, "--report", pdf, "--settings",
                          settingsPath, "--dut", "SN-0042", "--operator", "Ana Lind"});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    ASSERT_EQ(r.lines.size(), 4);
    for (const QJsonObject& line : r.lines) {
        EXPECT_TRUE(line["pass"].toBool()) << QJsonDocument(line).toJson().toStdString();
    }
    EXPECT_EQ(
        settings::QtSettingsStore(settingsPath.toStdString()).GetSetting("SoundCard", "SampleRate", "none"),
        "none");
    const QJsonObject properties = ReadJUnit()["suites"].toArray().at(0).toObject()["properties"].toObject();
    EXPECT_EQ(properties["rate"].toString(), "48000");
    EXPECT_EQ(properties["format"].toString(), "24");
    EXPECT_EQ(properties["plan_file"].toString(), example);
    EXPECT_EQ(properties["dut"].toString(), "SN-0042");
    EXPECT_EQ(properties["operator"].toString(), "Ana Lind");
    EXPECT_TRUE(properties["input_device"].toString().contains("Built-in Loopback Card"));
    EXPECT_EQ(properties["calibration"].toString(), "input not calibrated; output not calibrated");
    EXPECT_FALSE(properties["program_version"].toString().isEmpty());
    QProcess text;
    text.start("pdftotext", {"-layout", pdf, "-"});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString report = QString::fromUtf8(text.readAllStandardOutput()).simplified();
    for (const QString& expected :
         {QString("DUT serial: SN-0042"), QString("Operator: Ana Lind"), QString("48000 Hz, 24-bit"),
          QString("Program: QuillonMeter ") + properties["program_version"].toString(), QString("Page 1 of "),
          QString(" UTC"),
          // The sweeps' limits as labelled lines on their plots: the fundamental's own plot
          // beside the THD one, and a one-channel limit named by its channel.
          QString("Fundamental (dBFS) against frequency"), QString("min -21 dBFS"), QString("max -13 dBFS"),
          QString("max 0.5 %"), QString("THD (%) against level"), QString("left max 1 %")}) {
        EXPECT_TRUE(report.contains(expected)) << expected.toStdString() << "\n" << report.toStdString();
    }
    EXPECT_EQ(PageSize(pdf), "612 x 792 pts (letter)");
}

TEST_F(PlanCommandTest, APlanThatCannotBeReadEndsWith2NamingTheStepAndTheKey) {
    UseCard(kPerfectCard);
    struct Case {
        QByteArray plan;  // empty: no plan file at all
        QStringList extra;
        const char* message;
    };
    const Case cases[] = {
        {"", {}, "cannot be read: No such file or directory"},
        {"{\"name\": \"p\"", {}, "not JSON"},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "readings"},
            {"name": "b", "measure": "readings", "limits": [{"reading": "left.thd", "max": 1}]}]})",
         {},
         "step 2 (\"b\"), key \"steps[1].limits[0].reading\""},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "readings"}]})", {"--junit"}, "--junit needs"},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "readings"}]})",
         {"--junit", "a", "--junit", "b"},
         "--junit is given twice"},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "readings"}]})",
         {"--headless", "1"},
         "unknown argument \"--headless\""},
        {R"({"name": "p", "steps": [{"name": "a", "measure": "readings"}]})",
         {"--os-major", "6", "--os-major", "5"},
         "--os-major is given twice"},
        // What the second step could never do is refused before the first one runs.
        {R"({"name": "p", "steps": [{"name": "a", "settle_s": 0, "measure": "readings"},
            {"name": "b", "measure": "sweep-level", "sweep": {"step": 0}}]})",
         {},
         "step 2 (\"b\"), key \"steps[1].sweep.step\": must not be 0"},
        {R"({"name": "p", "steps": [{"name": "a", "settle_s": 0, "measure": "readings"},
            {"name": "b", "measure": "sweep-level", "sweep": {"from": 0, "to": -40}}]})",
         {},
         "step 2 (\"b\"), key \"steps[1].sweep.from\": lies above the generator's maximum"},
        {R"({"name": "p", "steps": [{"name": "a", "settle_s": 0, "measure": "readings"},
            {"name": "b", "measure": "check-path", "limits": [{"reading": "bit_exact", "equals": 1}]}]})",
         {},
         "step 2 (\"b\"), key \"steps[1].limits[0].equals\": must be true or false"},
    };
    for (const Case& c : cases) {
        QFile::remove(planPath);
        if (!c.plan.isEmpty()) {
            WritePlan(c.plan);
        }
        const Result r = Run(QStringList{"--run-plan", planPath, "--settings", settingsPath} + c.extra);
        EXPECT_EQ(r.exitCode, 2) << c.message;
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    EXPECT_FALSE(QFile::exists(junitPath));
}

TEST_F(PlanCommandTest, AReportThatCannotBeWrittenEndsWith2BeforeTheSteps) {
    UseCard(kPerfectCard);
    WritePlan(R"({"name": "p", "steps": [{"name": "a", "settle_s": 0, "measure": "readings"}]})");
    for (const char* option : {"--junit", "--report"}) {
        const QString missing = folder.filePath("no-such-folder/out");
        const Result r = Run({"--run-plan", planPath, option, missing, "--settings", settingsPath});
        EXPECT_EQ(r.exitCode, 2) << option;
        // No step line was printed, so the refusal came before the first measurement.
        EXPECT_TRUE(r.lines.isEmpty());
        EXPECT_TRUE(r.err.contains("cannot be written")) << r.err.toStdString();
    }
    // Naming the plan as the report would overwrite the user's plan, so it has to be refused
    // although the path can be written.
    const Result same = Run({"--run-plan", planPath, "--junit", planPath, "--settings", settingsPath});
    EXPECT_EQ(same.exitCode, 2);
    EXPECT_TRUE(same.err.contains("names the same file")) << same.err.toStdString();
}

TEST_F(PlanCommandTest, ARunEndedBySigtermFailsAndWritesNoReport) {
    UseCard(kPerfectCard);
    // The step settles for 60 s, longer than the 2.5 s pause and the 30 s wait together, so a
    // process that ends in time was ended by the signal and not by finishing its plan.
    WritePlan(R"({"name": "p", "steps": [{"name": "long", "settle_s": 60, "measure": "readings"}]})");
    const std::unique_ptr<QProcess> running =
        program.Start({"--run-plan", planPath, "--junit", junitPath, "--settings", settingsPath});
    QProcess& process = *running;
    ASSERT_TRUE(process.waitForStarted());
    // Once the devices run (the settings file is written at start-up), the signal ends the run.
    QThread::msleep(2500);
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(30000));
    // NormalExit means that the program caught the signal and returned a code of its own; a
    // process killed by SIGTERM would be reported as CrashExit.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_FALSE(QFile::exists(junitPath));
}

// A signal that stops a sweep step ends the run there: the step is an error and the steps
// not run are in the JUnit file as skipped, so that a CI reader counts every step.
TEST_F(PlanCommandTest, ARunEndedBySigtermDuringASweepListsTheStepsNotRunAsSkipped) {
    UseCard(kPerfectCard);
    WritePlan(R"({"name": "p", "steps": [
      {"name": "sweep", "settle_s": 0, "measure": "sweep-frequency",
       "sweep": {"from": 20, "to": 20000, "points_per_octave": 12, "level_dbfs": -20}},
      {"name": "b", "settle_s": 0, "measure": "readings"}, {"name": "c", "settle_s": 0, "measure": "readings"},
      {"name": "d", "settle_s": 0, "measure": "readings"}]})");
    const std::unique_ptr<QProcess> running =
        program.Start({"--run-plan", planPath, "--junit", junitPath, "--settings", settingsPath});
    QProcess& process = *running;
    ASSERT_TRUE(process.waitForStarted());
    QThread::msleep(3000);  // the sweep of 120 points runs
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 1);
    const QJsonObject suite = ReadJUnit()["suites"].toArray().at(0).toObject();
    EXPECT_EQ(suite["tests"].toInt(), 4);
    EXPECT_EQ(suite["skipped"].toInt(), 3);
    const QJsonArray cases = suite["cases"].toArray();
    ASSERT_EQ(cases.size(), 4);
    EXPECT_TRUE(cases[0].toObject()["error"].toString().startsWith("the sweep was stopped after"))
        << cases[0].toObject()["error"].toString().toStdString();
    EXPECT_EQ(cases[3].toObject()["name"].toString(), "d");
    EXPECT_TRUE(cases[3].toObject()["skipped"].toBool());
}

}  // namespace
}  // namespace qm::app
