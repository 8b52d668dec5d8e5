// QuillonMeter --check-path through a real sound server of the test's own, from a null sink to
// its monitor: at the sink's rate and full volume the path is bit-exact; at a rate the server
// cannot switch the sink to it resamples; at half the sink's volume the server's cubic volume
// curve gives 0.5^3 = -18.06 dB; a remap sink that swaps the sides swaps the channels.

#include <gtest/gtest.h>

#include <QAction>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <string>

#include "PrivatePulseServer.h"
#include "TestSupport.h"
#include "app/pathcheck/PathCheckWindow.h"
#include "app/program/AppMessages.h"
#include "app/program/AudioPartsFactory.h"
#include "app/window/MainWindow.h"
#include "audio/PulseSoundSystem.h"
#include "audio/QtNotificationWaker.h"
#include "common/DeviceGuid.h"
#include "mixer/AlsaMixer.h"
#include "settings/MemorySettingsStore.h"
#include "settings/QtSettingsStore.h"
#include "support/ProgramRun.h"
#include "support/StrictJson.h"

namespace qm::app {
namespace {

class PathCheckServerTest : public ::testing::Test {
  protected:
    // The endpoint library is not needed for the check.
    class NoEndpointLibrary : public audio::EndpointLibraryLoader {
      public:
        bool Load() override { return true; }
        void CloseSoundCard() override {}
        void OpenSoundCard(const std::string&, const std::string&, const std::string&) override {}
    };

    void SetUp() override {
        if (std::getenv("PULSE_SERVER") == nullptr) {
            GTEST_SKIP() << "PULSE_SERVER unset: no test sound server (scripts/pulse-session.sh)";
        }
        test::App();
        server = std::make_unique<testing::PrivatePulseServer>("qm_path");
        ASSERT_TRUE(server->running());
    }

    // Runs the check playing to `output` and capturing the null sink's monitor, at the rate of
    // index `rateIndex` (0: 48000 Hz, 2: 32000 Hz); the JSON object, or an empty one.
    QJsonObject Check(const std::string& output, const char* rateIndex = "0") {
        return CheckOn(server->server(), output, server->monitor(), rateIndex, nullptr);
    }
    // The same on the server at `address`, capturing `input`, the streams in `format` (null:
    // the settings hold none).
    QJsonObject CheckOn(const std::string& address, const std::string& output, const std::string& input,
                        const char* rateIndex, const char* format) {
        {
            settings::QtSettingsStore store(program.settingsPath.toStdString());
            store.SaveSetting("SoundCard", "SampleRate", rateIndex);
            store.SaveSetting("SoundCard", "Output", DeviceGuid(output));
            store.SaveSetting("SoundCard", "Input", DeviceGuid(input));
            if (format != nullptr) {
                store.SaveSetting("SoundCard", "SampleFormat", format);
            }
        }
        program.pulseServer = QString::fromStdString(address);
        const qm::test::ProgramRun::Result run =
            program.Run({"--check-path", "--settings", program.settingsPath});
        EXPECT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        qm::test::ParseFaceJson(run.out.trimmed().toStdString(),
                                "check-path");  // throws, failing the test, where it refuses
        return QJsonDocument::fromJson(run.out.trimmed()).object();
    }
    // A check whose result a dropout of the server's scheduling can spoil (a test machine under
    // load) runs again, up to three times, until `holds`; a path that is not bit-exact fails
    // every time. The last result.
    template <typename Check>
    static QJsonObject Retried(Check check, bool (*holds)(const QJsonObject&)) {
        QJsonObject f;
        for (int attempt = 0; attempt < 3; ++attempt) {
            f = check();
            if (holds(f)) {
                break;
            }
        }
        return f;
    }
    static bool BitExact(const QJsonObject& f) { return f["bit_exact"].toBool(); }

    qm::test::ProgramRun program;
    std::unique_ptr<testing::PrivatePulseServer> server;
};

TEST_F(PathCheckServerTest, ANullSinkAtItsRateAndFullVolumeIsBitExactThroughItsMonitor) {
    const QJsonObject f = Retried([&] { return Check(server->sink()); }, BitExact);
    EXPECT_TRUE(f["bit_exact"].toBool()) << QJsonDocument(f).toJson().toStdString();
    EXPECT_EQ(f["channels"].toString(), "straight");
    EXPECT_FALSE(f["resampled"].toBool());
    EXPECT_EQ(f["verdict"].toString(), "The path is bit-exact: readings measure the device alone.");
}

// The test server's second null sink runs at 96000 Hz with 32-bit samples: a 24-bit and a
// float stream at its rate carry every bit of the 24-bit sequence through its monitor.
TEST_F(PathCheckServerTest, TheWideSinkIsBitExactForA24BitAndAFloatStream) {
    const char* wide = std::getenv("QM_TEST_SINK_WIDE");
    if (wide == nullptr) {
        GTEST_SKIP()
            << "QM_TEST_SINK_WIDE unset: the test server has no 96000 Hz sink (scripts/pulse-session.sh)";
    }
    for (const char* format : {"24", "32f"}) {
        SCOPED_TRACE(format);
        const QJsonObject f = Retried(
            [&] {
                return CheckOn(std::getenv("PULSE_SERVER"), wide, std::string(wide) + ".monitor", "8",
                               format);  // 96000 Hz
            },
            BitExact);
        EXPECT_EQ(f["sample_rate"].toInt(), 96000);
        EXPECT_EQ(f["format"].toString(), format);
        EXPECT_TRUE(f["bit_exact"].toBool()) << QJsonDocument(f).toJson().toStdString();
        EXPECT_TRUE(f["truncated_to_bits"].isNull());
        EXPECT_EQ(f["verdict"].toString(), "The path is bit-exact: readings measure the device alone.");
    }
}

// A 24-bit stream on the sink made as a 16-bit one, at its rate. PulseAudio's sink keeps the
// top 16 bits of each sample, and its monitor gives them back with the low 8 bits zero.
// PipeWire's null sink keeps 32-bit float samples whatever format it is asked for, so the
// 24 bits come back whole.
TEST_F(PathCheckServerTest, A24BitStreamOnA16BitSinkComesBackTruncatedTo16Bits) {
    // "0<tab>qm_path<tab>module-null-sink.c<tab>s16le 2ch 48000Hz<tab>IDLE"
    const std::string sinks = server->Pactl("list short sinks");
    const bool sixteenBits = sinks.find("\ts16le ") != std::string::npos;
    ASSERT_TRUE(sixteenBits || sinks.find("\tfloat32le ") != std::string::npos) << sinks;
    const QJsonObject f = Retried(
        [&] { return CheckOn(server->server(), server->sink(), server->monitor(), "0", "24"); },
        [](const QJsonObject& r) { return r["bit_exact"].toBool() || r["truncated_to_bits"].toInt() == 16; });
    const std::string text = QJsonDocument(f).toJson().toStdString();
    EXPECT_EQ(f["format"].toString(), "24");
    EXPECT_FALSE(f["resampled"].toBool()) << text;
    EXPECT_EQ(f["channels"].toString(), "straight");
    if (!sixteenBits) {
        EXPECT_TRUE(f["bit_exact"].toBool()) << sinks << "\n" << text;
        EXPECT_TRUE(f["truncated_to_bits"].isNull()) << text;
        return;
    }
    EXPECT_FALSE(f["bit_exact"].toBool()) << text;
    EXPECT_EQ(f["truncated_to_bits"].toInt(), 16) << text;
    EXPECT_EQ(
        f["verdict"].toString().toStdString().rfind("The path carries only 16 of the stream's 24 bits", 0),
        0u)
        << text;
}

TEST_F(PathCheckServerTest, TheProgramAt32000HzWithTheSinkAt48000HzIsResampled) {
    // PulseAudio switches an idle sink only between its default and alternate rates (44100,
    // 48000); PipeWire's graph runs at 48000 Hz unless 32000 Hz is among its allowed rates.
    // Either way the stream passes a resampler both ways.
    const QJsonObject f = Check(server->sink(), "2");
    EXPECT_EQ(f["sample_rate"].toInt(), 32000);
    EXPECT_TRUE(f["resampled"].toBool()) << QJsonDocument(f).toJson().toStdString();
    EXPECT_FALSE(f["bit_exact"].toBool());
    EXPECT_EQ(f["channels"].toString(), "straight");
}

TEST_F(PathCheckServerTest, TheSinkAtHalfVolumeLowersTheGainBy18Point06Db) {
    // Both servers map a volume of 50 % to 0.5^3 in amplitude, and their null sink's monitor
    // hears the sink's volume.
    server->Pactl("set-sink-volume " + server->sink() + " 50%");
    const QJsonObject f = Check(server->sink());
    EXPECT_FALSE(f["bit_exact"].toBool());
    const double expected = 20.0 * std::log10(0.5 * 0.5 * 0.5);  // -18.06 dB
    EXPECT_NEAR(f["gain_db"]["left"].toDouble(), expected, 0.05) << QJsonDocument(f).toJson().toStdString();
    EXPECT_NEAR(f["gain_db"]["right"].toDouble(), expected, 0.05);
    EXPECT_EQ(f["channels"].toString(), "straight");
    EXPECT_FALSE(f["resampled"].toBool());
}

TEST_F(PathCheckServerTest, ARemapSinkThatSwapsTheSidesSwapsTheChannels) {
    const std::string module =
        server->Pactl("load-module module-remap-sink sink_name=qm_swapped master=" + server->sink() +
                      " channels=2 master_channel_map=front-right,front-left "
                      "channel_map=front-left,front-right remix=no");
    ASSERT_FALSE(module.empty()) << "the server did not load module-remap-sink";
    const QJsonObject f = Check("qm_swapped");
    EXPECT_EQ(f["channels"].toString(), "swapped") << QJsonDocument(f).toJson().toStdString();
    EXPECT_FALSE(f["bit_exact"].toBool());
}

// The window's fix: the program at 32000 Hz resamples; "Use 48000 Hz" switches its streams to
// the sink's rate and checks again, and the path is bit-exact.
TEST_F(PathCheckServerTest, TheWindowSwitchesToTheSinksRateAndThePathBecomesBitExact) {
    settings::MemorySettingsStore store;
    store.SaveSetting("SoundCard", "SampleRate", "2");  // 32000 Hz
    store.SaveSetting("SoundCard", "Output", DeviceGuid(server->sink()));
    store.SaveSetting("SoundCard", "Input", DeviceGuid(server->monitor()));
    test::RecordingMessages messages;
    QTemporaryDir errors;
    MainWindowServices services;
    services.store = &store;
    services.messages = &messages;
    services.osMajorVersion = 6;
    services.headless = true;
    services.showCheckPathWindow = ShowCheckPathWindow;
    services.makeAudio = [&](settings::SettingsStore& s, frmMain&) {
        AudioPartsRecipe recipe;
        recipe.system = [&](audio::NotificationHub& hub) {
            return std::make_unique<audio::PulseSoundSystem>(hub, audio::LoopbackClock::kVirtual,
                                                             audio::LoopbackModel{}, server->server());
        };
        recipe.errorWindow = [](audio::SoundSystem&) { return std::make_unique<StderrFatalErrorWindow>(); };
        recipe.errorFolder = errors.path().toStdString();
        recipe.endpointLibrary = std::make_unique<NoEndpointLibrary>();
        return MakeAudioParts(s, std::move(recipe));
    };
    frmMain w(services);
    ASSERT_TRUE(w.Form_Load());
    ASSERT_EQ(w.sampleRate(), 32000);
    w.findChild<QAction*>("mnuCheckPath")->trigger();
    auto* dialog = w.findChild<frmCheckPath*>();
    ASSERT_NE(dialog, nullptr);
    auto* verdict = dialog->findChild<QLabel*>("lblVerdict");
    auto* useRate = dialog->findChild<QPushButton*>("cmdUseRate");
    QTest::mouseClick(dialog->findChild<QPushButton*>("cmdRun"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return verdict->text() != "Checking..."; }, 20000));
    EXPECT_NE(verdict->text().indexOf("in step"), -1) << verdict->text().toStdString();
    ASSERT_TRUE(useRate->isEnabled());
    EXPECT_EQ(useRate->text(), "Use 48000 Hz");

    QTest::mouseClick(useRate, Qt::LeftButton);
    EXPECT_EQ(w.sampleRate(), 48000);
    EXPECT_EQ(test::Stored(store, "SoundCard", "SampleRate"), "0") << "the rate kept for the next start";
    ASSERT_TRUE(QTest::qWaitFor([&] { return verdict->text() != "Checking..."; }, 20000));
    EXPECT_EQ(verdict->text(), "The path is bit-exact: readings measure the device alone.");
    EXPECT_FALSE(w.pathCheckNote().held()) << "a bit-exact check clears the session's note";
    w.close();
}

}  // namespace
}  // namespace qm::app
