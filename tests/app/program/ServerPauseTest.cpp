// The program through a real sound server of the test's own that stops being scheduled
// (SIGSTOP on its processes) while it runs: a server that stops answering is a lost device,
// reported once, and costs the shutdown one time limit, not one per request.

#include <gtest/gtest.h>

#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include "PrivatePulseServer.h"
#include "TestSupport.h"
#include "common/DeviceGuid.h"
#include "settings/QtSettingsStore.h"
#include "support/ProgramRun.h"

namespace qm::app {
namespace {

class ServerPauseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("PULSE_SERVER") == nullptr) {
            GTEST_SKIP() << "PULSE_SERVER unset: no test sound server (scripts/pulse-session.sh)";
        }
        test::App();
        server = std::make_unique<testing::PrivatePulseServer>("qm_paused");
        ASSERT_TRUE(server->running());
        ASSERT_TRUE(QDir(program.folder.path()).mkpath("Desktop"));
        program.pulseServer = QString::fromStdString(server->server());
        settings::QtSettingsStore store(program.settingsPath.toStdString());
        store.SaveSetting("SoundCard", "SampleRate", "0");
        store.SaveSetting("SoundCard", "Output", DeviceGuid(server->sink()));
        store.SaveSetting("SoundCard", "Input", DeviceGuid(server->monitor()));
    }
    void TearDown() override {
        if (server) {
            server->SignalServer(SIGCONT);  // so that it can be stopped
        }
    }

    static int Count(const std::string& text, const std::string& part) {
        int count = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++count;
        }
        return count;
    }
    // Reads the program's output until `ready` holds for what it wrote (standard output, then
    // standard error) or 30 s pass: a loaded machine may take seconds to start the devices,
    // and a pause must come once they run. Keeps what it read in out and err.
    template <typename Ready>
    bool WaitUntil(QProcess& process, Ready ready) {
        QElapsedTimer clock;
        clock.start();
        while (!ready(out, err) && clock.elapsed() < 30000 && process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput().toStdString();
            err += process.readAllStandardError().toStdString();
        }
        return ready(out, err);
    }
    // Until the server plays the program's stream (it exists once the devices run).
    bool WaitUntilPlaying(QProcess& process) {
        return WaitUntil(process, [&](const std::string&, const std::string&) {
            return !server->Pactl("list short sink-inputs").empty();
        });
    }
    std::string out;
    std::string err;

    std::string ErrorLog() const {
        QFile log(program.folder.filePath("Desktop/Tarvi Error.txt"));
        return log.open(QIODevice::ReadOnly) ? log.readAll().toStdString() : std::string();
    }

    qm::test::ProgramRun program;
    std::unique_ptr<testing::PrivatePulseServer> server;
};

// Paused for good 3 s into an 8 s run: the run ends at 8 s and one time limit (3 s) of the
// first request that gets no answer, with exit code 1 and the stall reported once.
TEST_F(ServerPauseTest, AServerPausedForGoodDuringAHeadlessRunIsReportedOnceAndEndsIt) {
    const std::unique_ptr<QProcess> running =
        program.Start({"--headless", "8", "--settings", program.settingsPath, "--start-current"});
    QProcess& process = *running;
    ASSERT_TRUE(process.waitForStarted());
    QElapsedTimer clock;
    clock.start();
    // The first readings line: the devices run.
    ASSERT_TRUE(WaitUntil(process, [](const std::string& o, const std::string&) { return !o.empty(); }))
        << err;
    const double started = clock.elapsed() / 1000.0;
    QThread::msleep(1000);
    server->SignalServer(SIGSTOP);
    ASSERT_TRUE(process.waitForFinished(90000));
    err += process.readAllStandardError().toStdString();
    // From the run's start, which the first line comes about 1 s after.
    const double seconds = clock.elapsed() / 1000.0 - std::max(0.0, started - 1.5);
    EXPECT_EQ(process.exitCode(), 1) << err;
    EXPECT_GT(seconds, 7.5);
    EXPECT_LT(seconds, 8.0 + 3.0 + 2.5) << "every request waited out its limit";
    EXPECT_EQ(Count(err, "Fatal Sound Card Error"), 1) << err;
    const std::string log = ErrorLog();
    EXPECT_EQ(Count(log, "The sound server stopped answering"), 1) << log;
}

// A swept sine paused for 1 s mid-sweep: the dropout is noticed, nothing is written, exit 1.
TEST_F(ServerPauseTest, ASweptSinePausedMidSweepWritesNothing) {
    const QString steps = program.folder.filePath("steps.csv");
    const QString response = program.folder.filePath("response.csv");
    const std::unique_ptr<QProcess> running =
        program.Start({"--sweep-frequency", steps, "--method", "swept", "--seconds", "6", "--response",
                       response, "--settings", program.settingsPath});
    QProcess& process = *running;
    ASSERT_TRUE(process.waitForStarted());
    ASSERT_TRUE(WaitUntilPlaying(process));
    QThread::msleep(2000);  // into the 6 s sweep
    server->SignalServer(SIGSTOP);
    QThread::msleep(1000);
    server->SignalServer(SIGCONT);
    ASSERT_TRUE(process.waitForFinished(60000));
    err += process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitCode(), 1) << err;
    EXPECT_NE(err.find("dropped out during the sweep"), std::string::npos) << err;
    EXPECT_FALSE(QFile::exists(steps));
    EXPECT_FALSE(QFile::exists(response));
}

// A stepped sweep paused for 1 s: the point of the dropout is measured again, and every row
// reads the null sink's unchanged level.
TEST_F(ServerPauseTest, ASteppedSweepPausedMeasuresThePointAgain) {
    const QString steps = program.folder.filePath("steps.csv");
    const std::unique_ptr<QProcess> running =
        program.Start({"--sweep-level", steps, "--frequency", "1000", "--from", "-40", "--to", "-20",
                       "--step", "2", "--settings", program.settingsPath});
    QProcess& process = *running;
    ASSERT_TRUE(process.waitForStarted());
    // Once the first point is measured.
    ASSERT_TRUE(WaitUntil(process, [](const std::string&, const std::string& e) {
        return e.find("point 1 of") != std::string::npos;
    })) << err;
    server->SignalServer(SIGSTOP);
    QThread::msleep(1000);
    server->SignalServer(SIGCONT);
    ASSERT_TRUE(process.waitForFinished(60000));
    err += process.readAllStandardError().toStdString();
    ASSERT_EQ(process.exitCode(), 0) << err;
    QFile file(steps);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<QByteArray> rows = file.readAll().trimmed().split('\n');
    const QList<QByteArray> header = rows.takeFirst().split(',');
    const qsizetype level = header.indexOf("level_dbfs");
    const qsizetype fundamental = header.indexOf("fundamental_dbfs");
    ASSERT_GE(level, 0);
    ASSERT_GE(fundamental, 0);
    EXPECT_EQ(rows.size(), 2 * 11);
    for (const QByteArray& row : rows) {
        const QList<QByteArray> fields = row.split(',');
        EXPECT_NEAR(fields[fundamental].toDouble(), fields[level].toDouble(), 0.01) << row.toStdString();
    }
}

}  // namespace
}  // namespace qm::app
