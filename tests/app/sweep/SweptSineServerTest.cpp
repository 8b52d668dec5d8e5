// QuillonMeter --sweep-frequency --method swept through a real sound server of the test's own,
// from a null sink to its monitor at the sink's rate: the path copies every sample, so the
// measured response is flat and no harmonic stands above the noise; at half the sink's volume
// the whole response lies 18.06 dB lower (the servers' cubic volume curve).

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <string>

#include "PrivatePulseServer.h"
#include "TestSupport.h"
#include "common/DeviceGuid.h"
#include "settings/QtSettingsStore.h"

namespace qm::app {
namespace {

class SweptSineServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("PULSE_SERVER") == nullptr) {
            GTEST_SKIP() << "PULSE_SERVER unset: no test sound server (scripts/pulse-session.sh)";
        }
        test::App();
        ASSERT_TRUE(home.isValid());
        server = std::make_unique<testing::PrivatePulseServer>("qm_swept");
        ASSERT_TRUE(server->running());
    }

    // The dense response's rows measured from the null sink to its monitor at 48000 Hz.
    QList<QByteArray> Measure() {
        const QString settingsPath = home.filePath("settings.ini");
        {
            settings::QtSettingsStore store(settingsPath.toStdString());
            store.SaveSetting("SoundCard", "SampleRate", "0");
            store.SaveSetting("SoundCard", "Output", DeviceGuid(server->sink()));
            store.SaveSetting("SoundCard", "Input", DeviceGuid(server->monitor()));
        }
        const QString response = home.filePath("response.csv");
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", home.path());
        env.insert("PULSE_SERVER", QString::fromStdString(server->server()));
        run.setProcessEnvironment(env);
        run.start(QM_PROGRAM_PATH, {"--sweep-frequency", home.filePath("steps.csv"), "--method", "swept",
                                    "--response", response, "--settings", settingsPath});
        EXPECT_TRUE(run.waitForFinished(60000));
        EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
        QFile file(response);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        QList<QByteArray> rows = file.readAll().trimmed().split('\n');
        rows.removeFirst();
        return rows;
    }

    // Every row's gain within 0.02 dB of `gainDb`, no harmonic read.
    static void ExpectFlat(const QList<QByteArray>& rows, double gainDb) {
        ASSERT_EQ(rows.size(), 2 * 240);
        for (const QByteArray& row : rows) {
            const QList<QByteArray> fields = row.split(',');
            ASSERT_EQ(fields.size(), 8) << row.toStdString();
            EXPECT_NEAR(fields[2].toDouble(), gainDb, 0.02) << row.toStdString();
            EXPECT_NEAR(fields[3].toDouble(), 0.0, 1.0) << row.toStdString();  // phase, latency removed
            for (int h = 4; h < 8; ++h) {
                EXPECT_TRUE(fields[h].isEmpty()) << row.toStdString();
            }
        }
    }

    QTemporaryDir home;
    std::unique_ptr<testing::PrivatePulseServer> server;
};

TEST_F(SweptSineServerTest, ANullSinkAtItsRateIsFlatThroughItsMonitor) {
    ExpectFlat(Measure(), 0.0);
}

TEST_F(SweptSineServerTest, TheSinkAtHalfVolumeIsFlatAt18Point06DbDown) {
    server->Pactl("set-sink-volume " + server->sink() + " 50%");
    ExpectFlat(Measure(), 20.0 * std::log10(0.5 * 0.5 * 0.5));
}

}  // namespace
}  // namespace qm::app
