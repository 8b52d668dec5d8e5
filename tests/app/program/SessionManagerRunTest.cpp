// The whole program, run headless as separate processes on sound servers of the test's own: on
// a PipeWire session without its session manager the server accepts the program's streams
// and never starts them (the error log says so instead of a bare "OK", and the program ends
// cleanly); two copies on one server's devices are one too many.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "PrivatePulseServer.h"
#include "TestSupport.h"
#include "common/DeviceGuid.h"
#include "settings/QtSettingsStore.h"
#include "support/ProgramRun.h"

namespace qm::app {
namespace {

TEST(SessionManagerRun, UnstartedStreamsAreNamedInTheErrorLogAndTheProgramEnds) {
    if (std::getenv("PULSE_SERVER") == nullptr || !testing::PrivatePulseServer::TestServerIsPipeWire()) {
        GTEST_SKIP() << "covers PipeWire's session manager: runs where registered for PipeWire";
    }
    test::App();
    testing::PrivatePulseServer server("qm_unstarted", testing::ServerKind::kPipeWireWithoutSessionManager);
    ASSERT_TRUE(server.running());
    qm::test::ProgramRun program;
    ASSERT_TRUE(QDir(program.folder.path()).mkpath("Desktop"));
    {
        settings::QtSettingsStore store(program.settingsPath.toStdString());
        store.SaveSetting("SoundCard", "SampleRate", "0");
        store.SaveSetting("SoundCard", "Output", DeviceGuid(server.sink()));
        store.SaveSetting("SoundCard", "Input", DeviceGuid(server.monitor()));
    }
    program.pulseServer = QString::fromStdString(server.server());
    const qm::test::ProgramRun::Result run =
        program.Run({"--headless", "5", "--settings", program.settingsPath, "--start-current"});
    const std::string errors = run.err.toStdString();
    ASSERT_TRUE(run.finished) << errors;
    // A headless run that a fatal sound-card error ends says so in its exit code.
    EXPECT_EQ(run.exitCode, 1) << errors;
    EXPECT_NE(errors.find("Error Creating Input Capture Device or sound card is in use."), std::string::npos)
        << errors;

    QFile log(program.folder.filePath("Desktop/Tarvi Error.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const std::string text = log.readAll().toStdString();
    const std::string notStarted =
        ": the sound server accepted the stream but did not start it; is its session manager running?\"";
    EXPECT_NE(text.find("\"Error Description: Cannot capture from qm_unstarted.monitor" + notStarted),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"Error Description: Cannot play to qm_unstarted" + notStarted), std::string::npos)
        << text;
    EXPECT_EQ(text.find(": OK\""), std::string::npos) << text;
}

// One user's copies share the runtime folder: a copy with settings of its own is refused the
// sound devices another copy has open, and runs beside it on the built-in card.
TEST(SessionManagerRun, ACopyIsRefusedTheDevicesAnotherHasOpen) {
    if (std::getenv("PULSE_SERVER") == nullptr) {
        GTEST_SKIP() << "needs a test sound server";
    }
    test::App();
    testing::PrivatePulseServer server("qm_shared");
    ASSERT_TRUE(server.running());
    const auto onServer = [&server](const qm::test::ProgramRun& program) {
        settings::QtSettingsStore store(program.settingsPath.toStdString());
        store.SaveSetting("SoundCard", "SampleRate", "0");
        store.SaveSetting("SoundCard", "Output", DeviceGuid(server.sink()));
        store.SaveSetting("SoundCard", "Input", DeviceGuid(server.monitor()));
    };
    qm::test::ProgramRun first;
    onServer(first);
    first.pulseServer = QString::fromStdString(server.server());
    const std::unique_ptr<QProcess> running =
        first.Start({"--headless", "60", "--settings", first.settingsPath});
    QByteArray out;
    while (!out.contains("{\"block\"") && running->waitForReadyRead(30000)) {
        out += running->readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("{\"block\"")) << running->readAllStandardError().toStdString();

    qm::test::ProgramRun second;
    onServer(second);
    second.pulseServer = first.pulseServer;
    second.extraEnvironment.insert("XDG_RUNTIME_DIR", first.runtime.path());
    const qm::test::ProgramRun::Result refused =
        second.Run({"--headless", "2", "--settings", second.settingsPath});
    EXPECT_EQ(refused.exitCode, 1) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("Another instance of Tarvi Quillon Meter is running"))
        << refused.err.toStdString();
    EXPECT_FALSE(refused.out.contains("{\"block\"")) << "nothing measured";

    qm::test::ProgramRun third;
    third.ChooseBuiltInCard();
    third.pulseServer = first.pulseServer;
    third.extraEnvironment.insert("XDG_RUNTIME_DIR", first.runtime.path());
    const qm::test::ProgramRun::Result beside =
        third.Run({"--headless", "1", "--settings", third.settingsPath});
    EXPECT_EQ(beside.exitCode, 0) << beside.err.toStdString();
    EXPECT_TRUE(beside.out.contains("{\"block\"")) << beside.err.toStdString();

    running->terminate();
    ASSERT_TRUE(running->waitForFinished(30000));
    EXPECT_EQ(running->exitCode(), 0) << running->readAllStandardError().toStdString();
    // The devices are free again once the first copy has ended.
    const qm::test::ProgramRun::Result after =
        second.Run({"--headless", "1", "--settings", second.settingsPath});
    EXPECT_EQ(after.exitCode, 0) << after.err.toStdString();
}

}  // namespace
}  // namespace qm::app
