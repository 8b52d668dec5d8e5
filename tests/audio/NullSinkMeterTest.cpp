// The real path: the generator plays into a PulseAudio null sink, the program captures the
// sink's monitor, and the meter locks on the tone and reads its distortion.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "PrivatePulseServer.h"
#include "StreamsRig.h"
#include "common/DeviceGuid.h"
#include "engine/BlockListener.h"
#include "engine/PathCheck.h"
#include "engine/PathCheckRun.h"
#include "engine/StandardAnalysis.h"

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

namespace qm::testing {
namespace {

// The test server's second null sink runs at 96000 Hz with 32-bit samples: streams of 16-bit,
// 24-bit and 32-bit float samples at its rate reach its monitor and come back. The sound-path
// check's sequence returns bit for bit, and the generator's tone, dithered at the wider step,
// reads a THD+N far below the 16-bit floor.
TEST(WideNullSink, PathIsBitExactAndTheToneCleanInBothWiderFormats) {
    const char* server = std::getenv("PULSE_SERVER");
    const char* sink = std::getenv("QM_TEST_SINK_WIDE");
    if (server == nullptr || sink == nullptr) {
        GTEST_SKIP() << "PULSE_SERVER and QM_TEST_SINK_WIDE unset: no test sound server "
                        "(scripts/pulse-session.sh)";
    }
    constexpr std::int32_t kRate = 96000;
    for (const char* format : {"16", "24", "32f"}) {
        SCOPED_TRACE(format);
        StreamsRig rig(5, kRate, "/nonexistent-qm-folder", server);
        rig.settings.SaveSetting("SoundCard", "Output", DeviceGuid(sink));
        rig.settings.SaveSetting("SoundCard", "Input", DeviceGuid(std::string(sink) + ".monitor"));
        rig.settings.SaveSetting("SoundCard", "SampleFormat", format);
        ASSERT_TRUE(rig.StartUp());
        ASSERT_EQ(rig.Reports(), 0) << rig.Log();
        EXPECT_EQ(rig.host.lblSampleFormat,
                  std::string("Hz, ") + SampleFormatCaption(*ParseSampleFormat(format)).data());
        const auto run = [&](auto done, int seconds) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
            while (!done() && std::chrono::steady_clock::now() < end) {
                rig.hub.DispatchPending();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        };

        // Half a second of the streams first: a PipeWire graph switches to the sink's rate as
        // the first stream starts, through its resampler.
        const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        run([&] { return std::chrono::steady_clock::now() >= settle; }, 2);
        // A check that a dropout of the server's scheduling spoils runs again, up to three
        // times; a path that is not bit-exact fails every time.
        for (int attempt = 0; attempt < 3; ++attempt) {
            engine::PathCheckRun check(kRate, *ParseSampleFormat(format));
            rig.host.handler.SetPlaySource(&check);
            rig.host.handler.SetBlockListener(&check);
            run([&] { return check.finished(); }, 20);
            rig.host.handler.SetPlaySource(nullptr);
            rig.host.handler.SetBlockListener(nullptr);
            ASSERT_TRUE(check.finished());
            if (check.findings().bitExact || attempt == 2) {
                EXPECT_TRUE(check.findings().bitExact) << engine::PathVerdict(check.findings(), kRate);
                break;
            }
        }

        // The generator at its default level (-0.5 dB of play volume), dithered.
        generator::ToneGenerator& gen = rig.host.generator;
        gen.sampleRate = kRate;
        gen.tones[0].waveType = generator::kSine;
        gen.tones[0].frequency = 1000.0;
        gen.toneCount = 1;
        gen.PrepareTones();
        gen.generatorRunning = true;
        rig.host.engine.dither().SetEnabled(true);
        ASSERT_EQ(rig.streams->dsb()->SetVolume(-50), kOk);
        // Each captured block into the analysis, once the tone has come round the loop.
        struct Feed : engine::BlockListener {
            void BlockProcessed(const double* block, std::int32_t, std::int32_t) override {
                if (++blocks > 16) {
                    analysis.AddBlock(block);
                }
            }
            engine::StandardAnalysis analysis;
            int blocks = 0;
        } feed;
        feed.analysis.SetSampleRate(kRate);
        rig.host.handler.SetBlockListener(&feed);
        engine::StandardAnalysis& analysis = feed.analysis;
        // A reading that a dropout of the server's scheduling spoils (a test machine under
        // load) is taken again, over the next blocks, up to three times; the cleanest counts.
        double thdn = 0.0;
        for (int reading = 0; reading < 3; ++reading) {
            analysis.Reset();
            run([&] { return analysis.blocksHeld() >= analysis.readingBlocks(); }, 20);
            ASSERT_GE(analysis.blocksHeld(), analysis.readingBlocks());
            analysis.Analyse();
            const engine::ChannelReadings& r = analysis.left();
            ASSERT_TRUE(r.hasTone());
            EXPECT_NEAR(r.fundamentalHz, 1000.0, 0.05);
            thdn = reading == 0 ? r.thdnDb : std::min(thdn, r.thdnDb);
            if (thdn <= -125.0 && std::abs(r.fundamentalDbfs + 12.54) < 0.05) {
                break;
            }
        }
        rig.host.handler.SetBlockListener(nullptr);
        // 16 bits for comparison: their dithered floor.
        EXPECT_LE(thdn, std::string_view(format) == "16" ? -80.0 : -125.0);
        rig.streams->Release();
    }
}

}  // namespace
}  // namespace qm::testing
