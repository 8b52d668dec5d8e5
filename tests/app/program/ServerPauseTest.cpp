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
    QThread::msleep(3000);
    server->SignalServer(SIGSTOP);
    ASSERT_TRUE(process.waitForFinished(90000));
    const double seconds = clock.elapsed() / 1000.0;
    const std::string err = process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitCode(), 1) << err;
    EXPECT_GT(seconds, 7.5);
    EXPECT_LT(seconds, 8.0 + 3.0 + 2.5) << "every request waited out its limit";
    EXPECT_EQ(Count(err, "Fatal Sound Card Error"), 1) << err;
    const std::string log = ErrorLog();
    EXPECT_EQ(Count(log, "The sound server stopped answering"), 1) << log;
}

}  // namespace
}  // namespace qm::app
