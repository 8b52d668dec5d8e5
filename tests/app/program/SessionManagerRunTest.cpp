// The whole program, run headless as a separate process on a PipeWire session without its
// session manager: the server accepts the program's streams and never starts them. The error
// log says so instead of a bare "OK", and the program ends cleanly.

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

}  // namespace
}  // namespace qm::app
