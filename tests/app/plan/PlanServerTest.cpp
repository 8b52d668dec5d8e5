// --run-plan through a real sound server of the test's own that is killed while the plan's
// second step runs: the run ends with code 1 and writes both its files, the step that ran as
// an error and the steps it did not come to as skipped, as a CI reader sees them.

#include <gtest/gtest.h>

#include <signal.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "PrivatePulseServer.h"
#include "TestSupport.h"
#include "common/DeviceGuid.h"
#include "settings/QtSettingsStore.h"
#include "support/ProgramRun.h"

namespace qm::app {
namespace {

// Runs the program on a plan, kills its sound server midway and compares what standard output, the
// exit code, the JUnit file, the PDF and the settings then say. SetUp starts the server first,
// because the settings it writes name that server's sink and monitor; the test body hands the same
// settings file to the program. The kill waits for the first result line, and both reports are
// read after the program has ended.
class PlanServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // PULSE_SERVER is looked at here just for being set; the program gets the private server's
        // address below. A skip or a failed assertion in SetUp keeps GoogleTest from running the
        // body, so the body can use server unchecked.
        if (std::getenv("PULSE_SERVER") == nullptr) {
            GTEST_SKIP() << "PULSE_SERVER unset: no test sound server (scripts/pulse-session.sh)";
        }
        test::App();
        server = std::make_unique<testing::PrivatePulseServer>("qm_plan");
        ASSERT_TRUE(server->running());
        program.pulseServer = QString::fromStdString(server->server());
        settings::QtSettingsStore store(program.settingsPath.toStdString());
        store.SaveSetting("SoundCard", "SampleRate", "0");
        store.SaveSetting("SoundCard", "Output", DeviceGuid(server->sink()));
        // The input is the monitor of the output's sink, so the program records what it plays
        // itself.
        store.SaveSetting("SoundCard", "Input", DeviceGuid(server->monitor()));
    }

    qm::test::ProgramRun program;
    std::unique_ptr<testing::PrivatePulseServer> server;
};

TEST_F(PlanServerTest, AServerKilledDuringAStepEndsTheRunWithBothReportsAndTheRestSkipped) {
    const QString plan = program.folder.filePath("plan.json");
    const QString junit = program.folder.filePath("out.xml");
    const QString pdf = program.folder.filePath("report.pdf");
    {
        QFile file(plan);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The second step's 30 s of settling is the window in which the server is killed. The last
        // step is a sweep, so the skipped steps cover both kinds of measurement.
        file.write(R"({"name": "Killed", "steps": [
          {"name": "first", "generator": {"tones": [{"start": 1000}], "level": -12, "running": true},
           "settle_s": 0.2, "measure": "readings"},
          {"name": "second", "settle_s": 30, "measure": "readings"},
          {"name": "third", "settle_s": 0, "measure": "readings"},
          {"name": "fourth", "settle_s": 0, "measure": "sweep-level",
           "sweep": {"frequency": 1000, "from": -30, "to": -20, "step": 10}}]})");
    }
    const std::unique_ptr<QProcess> running = program.Start(
        {"--run-plan", plan, "--junit", junit, "--report", pdf, "--settings", program.settingsPath});
    QProcess& process = *running;
    ASSERT_TRUE(process.waitForStarted());
    // The first step's line: the second step is settling.
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    // Output can arrive in pieces, so it is gathered until a line end shows. The loop also gives
    // up after 30 s or when the program ends, and the assertion below then shows its standard
    // error.
    while (!out.contains('\n') && clock.elapsed() < 30000 && process.state() == QProcess::Running) {
        process.waitForReadyRead(500);
        out += process.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains('\n')) << out.toStdString() << process.readAllStandardError().toStdString();
    server->SignalServer(SIGKILL);
    ASSERT_TRUE(process.waitForFinished(30000));
    out += process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1) << err.toStdString();
    // The clock has run since before the first line, so the limit covers the first step too. A run
    // that sat out the second step's settling would be past 30000 ms.
    EXPECT_LT(clock.elapsed(), 20000) << "the step ends with the server, not after its settling time";
    EXPECT_TRUE(err.contains("Fatal Sound Card Error")) << err.toStdString();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    // One line for the step that finished and one for the step that broke off; the skipped steps
    // print none.
    ASSERT_EQ(lines.size(), 2) << out.toStdString();
    EXPECT_FALSE(QJsonDocument::fromJson(lines[1]).object()["error"].isNull()) << lines[1].toStdString();

    QProcess reader;
    reader.start("python3", {QM_JUNIT_READER, junit});
    ASSERT_TRUE(reader.waitForFinished(30000));
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    const QJsonObject suite =
        QJsonDocument::fromJson(reader.readAllStandardOutput()).object()["suites"].toArray().at(0).toObject();
    // One step passed, one error and two skipped make the four of the plan.
    EXPECT_EQ(suite["tests"].toInt(), 4);
    EXPECT_EQ(suite["errors"].toInt(), 1);
    EXPECT_EQ(suite["skipped"].toInt(), 2);
    const QJsonArray cases = suite["cases"].toArray();
    ASSERT_EQ(cases.size(), 4);
    EXPECT_TRUE(cases[0].toObject()["error"].isNull());
    EXPECT_EQ(cases[1].toObject()["error"].toString(), "the sound devices stopped working during the step");
    for (int i : {2, 3}) {
        EXPECT_TRUE(cases[i].toObject()["skipped"].toBool()) << i;
        EXPECT_TRUE(cases[i].toObject()["error"].isNull()) << i;
    }
    EXPECT_EQ(cases[3].toObject()["name"].toString(), "fourth");

    // The levels of a server that is gone cannot be read: the stored ones (none) stay, instead
    // of the zeros a failed read gives, which the next start would set.
    EXPECT_EQ(test::Stored(settings::QtSettingsStore(program.settingsPath.toStdString()), "Settings",
                           "VistaSoundCard"),
              "<none>");

    QProcess text;
    text.start("pdftotext", {"-layout", pdf, "-"});
    ASSERT_TRUE(text.waitForFinished(30000));
    // simplified() turns line breaks and runs of spaces into single spaces, so a phrase is found
    // even where the page layout wraps or pads it.
    const QString report = QString::fromUtf8(text.readAllStandardOutput()).simplified();
    for (const char* expected : {"Result: FAIL", "2. second (readings)", "stopped working during the step",
                                 "4. fourth (sweep-level)", "the run ended before this step"}) {
        EXPECT_TRUE(report.contains(expected)) << expected << "\n" << report.toStdString();
    }
}

}  // namespace
}  // namespace qm::app
