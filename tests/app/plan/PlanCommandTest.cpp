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
#include <QTemporaryDir>
#include <QThread>

#include "TestSupport.h"
#include "settings/QtSettingsStore.h"
#include "support/ProgramRun.h"
#include "support/StrictJson.h"

namespace qm::app {
namespace {

constexpr const char* kPerfectCard = "0,-400,-400,-400,0,0,0";

class PlanCommandTest : public ::testing::Test {
  protected:
    void SetUp() override { test::App(); }

    // The built-in card with `model` as its device under test.
    void UseCard(const std::string& model) {
        QFile::remove(settingsPath);
        program.ChooseBuiltInCard();
        settings::QtSettingsStore(settingsPath.toStdString())
            .SaveSetting("SoundCard", "LoopbackModel", model);
    }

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

    // The JUnit file as tests/measure/read_junit.py (Python's xml.etree) reads it.
    QJsonObject ReadJUnit() {
        QProcess reader;
        reader.start("python3", {QM_JUNIT_READER, junitPath});
        EXPECT_TRUE(reader.waitForFinished(30000));
        EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    }

    qm::test::ProgramRun program;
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
    ASSERT_EQ(r.lines.size(), 3);
    for (const QJsonObject& line : r.lines) {
        EXPECT_TRUE(line["pass"].toBool()) << QJsonDocument(line).toJson().toStdString();
    }
    EXPECT_EQ(r.lines[0]["limits"].toArray().size(), 3);
    EXPECT_EQ(r.lines[2]["rows"].toArray().size(), 4);  // two points, two channels
    const QJsonObject report = ReadJUnit();
    const QJsonObject suite = report["suites"].toArray().at(0).toObject();
    EXPECT_EQ(suite["name"].toString(), "Perfect card");
    EXPECT_EQ(suite["tests"].toInt(), 3);
    EXPECT_EQ(suite["failures"].toInt(), 0);
    EXPECT_EQ(suite["cases"].toArray().at(1).toObject()["name"].toString(), "Path");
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
          "2. Band (sweep-frequency) FAIL", "no row in the range FAIL", "THD: left, right"}) {
        EXPECT_TRUE(report.contains(expected)) << expected << "\n" << report.toStdString();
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
        EXPECT_TRUE(r.lines.isEmpty());
        EXPECT_TRUE(r.err.contains("cannot be written")) << r.err.toStdString();
    }
    const Result same = Run({"--run-plan", planPath, "--junit", planPath, "--settings", settingsPath});
    EXPECT_EQ(same.exitCode, 2);
    EXPECT_TRUE(same.err.contains("names the same file")) << same.err.toStdString();
}

TEST_F(PlanCommandTest, ARunEndedBySigtermFailsAndWritesNoReport) {
    UseCard(kPerfectCard);
    WritePlan(R"({"name": "p", "steps": [{"name": "long", "settle_s": 60, "measure": "readings"}]})");
    const std::unique_ptr<QProcess> running =
        program.Start({"--run-plan", planPath, "--junit", junitPath, "--settings", settingsPath});
    QProcess& process = *running;
    ASSERT_TRUE(process.waitForStarted());
    // Once the devices run (the settings file is written at start-up), the signal ends the run.
    QThread::msleep(2500);
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(30000));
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
