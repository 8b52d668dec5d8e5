// The real path: the generator plays into a PulseAudio null sink, the program captures the
// sink's monitor, and the meter locks on the tone and reads its distortion.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "PrivatePulseServer.h"
#include "StreamsRig.h"
#include "common/DeviceGuid.h"

namespace qm::testing {
namespace {

using namespace qm::audio;

TEST(NullSinkMeter, LocksAndReadsTheCleanToneAtBothRates) {
    if (std::getenv("PULSE_SERVER") == nullptr || std::getenv("QM_TEST_SINK") == nullptr) {
        GTEST_SKIP()
            << "PULSE_SERVER and QM_TEST_SINK unset: no test sound server (scripts/pulse-session.sh)";
    }
    // PipeWire runs its graph at 48000 Hz: there the 44100 Hz run passes its resampler both ways.
    for (const std::int32_t rate : {48000, 44100}) {
        SCOPED_TRACE(rate);
        // A server of its own, so that no other test's sound mixes into the monitor.
        PrivatePulseServer own("qm_meter");
        ASSERT_TRUE(own.running());
        StreamsRig rig(5, rate, "/nonexistent-qm-folder", own.server());
        rig.settings.SaveSetting("SoundCard", "Output", DeviceGuid(own.sink()));
        rig.settings.SaveSetting("SoundCard", "Input", DeviceGuid(own.monitor()));
        ASSERT_TRUE(rig.StartUp());
        ASSERT_EQ(rig.Reports(), 0) << rig.Log();
        EXPECT_EQ(rig.host.lblOutput, "Null Output");
        EXPECT_EQ(rig.host.lblInput, "Monitor of Null Output");

        // A tone near 1 kHz on an even bin of the 4096-point analysis (an odd bin leaks into
        // the even harmonics by itself).
        const std::int32_t bin = rate == 48000 ? 86 : 94;
        const double frequency = bin * static_cast<double>(rate) / 4096.0;
        generator::ToneGenerator& gen = rig.host.generator;
        gen.sampleRate = rate;
        gen.tones[0].waveType = generator::kSine;
        gen.tones[0].frequency = frequency;
        gen.toneCount = 1;
        gen.PrepareTones();
        gen.generatorRunning = true;
        rig.host.controls.SetTxtFreqText(std::to_string(static_cast<int>(frequency)));

        // 19-block cycles after the tone has come round the loop (7 blocks ahead in the ring).
        int handled = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (handled < 7 + 7 + 3 * 19 && std::chrono::steady_clock::now() < end) {
            const int n = rig.hub.DispatchPending();
            handled += n;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_GE(handled, 7 + 7 + 3 * 19);
        EXPECT_EQ(rig.host.handler.lastStatus(), kOk);
        EXPECT_FALSE(rig.host.handler.FirstPass()) << "no collision restarted the play sequence";
        EXPECT_TRUE(rig.host.engine.locked());
        EXPECT_EQ(rig.host.engine.peakBin(), bin);
        const double thd = std::stod(std::string(rig.host.controls.lblThdCaption()));
        EXPECT_GE(thd, 0.0);
        EXPECT_LT(thd, 0.01) << rig.host.controls.lblThdCaption();
        rig.streams->Release();
    }
}

}  // namespace
}  // namespace qm::testing

namespace qm::testing {
namespace {

// The server goes away while the meter runs: one report, no hang, and choosing other devices
// brings the meter back without a restart of the program.
TEST(NullSinkMeter, LostServerIsReportedOnceAndOtherDevicesRecover) {
    if (std::getenv("PULSE_SERVER") == nullptr || std::getenv("QM_TEST_SINK") == nullptr) {
        GTEST_SKIP()
            << "PULSE_SERVER and QM_TEST_SINK unset: no test sound server (scripts/pulse-session.sh)";
    }
    PrivatePulseServer own("qm_lost");
    ASSERT_TRUE(own.running());
    StreamsRig rig(5, 48000, "/nonexistent-qm-folder", own.server());
    rig.streams->WatchForDeviceLoss(rig.hub);
    rig.settings.SaveSetting("SoundCard", "Output", DeviceGuid(own.sink()));
    rig.settings.SaveSetting("SoundCard", "Input", DeviceGuid(own.monitor()));
    ASSERT_TRUE(rig.StartUp());
    auto runFor = [&](int milliseconds) {
        int handled = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < end) {
            handled += rig.hub.DispatchPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return handled;
    };
    EXPECT_GT(runFor(500), 5);
    own.Stop();
    runFor(1000);
    EXPECT_EQ(rig.Reports(), 1);
    ASSERT_EQ(rig.window.shown.size(), 1u);
    EXPECT_EQ(rig.window.shown[0], errorlog::ErrorLog::SoundCardErrorMessage(kDeviceLostMessage));
    EXPECT_EQ(runFor(200), 0) << "the meter stops updating";

    // The device dialog's choice: the built-in card.
    rig.settings.SaveSetting("SoundCard", "Output", DeviceGuid(kLoopbackOutputName));
    rig.settings.SaveSetting("SoundCard", "Input", DeviceGuid(kLoopbackInputName));
    ASSERT_TRUE(rig.streams->ReStart());
    EXPECT_EQ(rig.host.lblInput, "Built-in Loopback Card Input");
    rig.pulseSystem->Card().Advance(2048);
    EXPECT_EQ(rig.hub.DispatchPending(), 1);
    EXPECT_EQ(rig.host.handler.lastStatus(), kOk);
    EXPECT_EQ(rig.Reports(), 1);
}

}  // namespace
}  // namespace qm::testing
