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

namespace qm::app {
namespace {

TEST(SessionManagerRun, UnstartedStreamsAreNamedInTheErrorLogAndTheProgramEnds) {
    if (std::getenv("PULSE_SERVER") == nullptr || !testing::PrivatePulseServer::TestServerIsPipeWire()) {
        GTEST_SKIP() << "covers PipeWire's session manager: runs where registered for PipeWire";
    }
    test::App();
    testing::PrivatePulseServer server("qm_unstarted", testing::ServerKind::kPipeWireWithoutSessionManager);
    ASSERT_TRUE(server.running());
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(QDir(home.path()).mkpath("Desktop"));
    const QString settingsPath = home.filePath("settings.ini");
    {
        settings::QtSettingsStore store(settingsPath.toStdString());
        store.SaveSetting("SoundCard", "SampleRate", "0");
        store.SaveSetting("SoundCard", "Output", DeviceGuid(server.sink()));
        store.SaveSetting("SoundCard", "Input", DeviceGuid(server.monitor()));
    }
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_RUNTIME_DIR", home.path());
    env.insert("PULSE_SERVER", QString::fromStdString(server.server()));
    run.setProcessEnvironment(env);
    run.start(QM_PROGRAM_PATH, {"--headless", "5", "--settings", settingsPath, "--start-current"});
    ASSERT_TRUE(run.waitForFinished(60000));
    const std::string errors = run.readAllStandardError().toStdString();
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << errors;
    // A headless run that a fatal sound-card error ends says so in its exit code.
    EXPECT_EQ(run.exitCode(), 1) << errors;
    EXPECT_NE(errors.find("Error Creating Input Capture Device or sound card is in use."), std::string::npos)
        << errors;

    QFile log(home.filePath("Desktop/Tarvi Error.txt"));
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
