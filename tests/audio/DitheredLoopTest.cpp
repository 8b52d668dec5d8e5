// The whole loop on the built-in card with its default model: the generator's 1000 Hz sine
// leaves the engine dithered, passes the card's device under test (-80 dBc second and -90 dBc
// third harmonic) and comes back to the capture handler; the standard analysis, fed the same
// blocks as the meter, reads those harmonics where the model puts them, which the meter's own
// single-bin readings of the same blocks do not.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

#include "audio/LoopbackSoundSystem.h"
#include "common/DeviceGuid.h"
#include "engine/CaptureHandler.h"
#include "engine/MeterEngine.h"
#include "engine/PlainMeterControls.h"
#include "engine/StandardAnalysis.h"
#include "generator/ToneGenerator.h"

namespace qm::audio {
namespace {

constexpr std::int32_t kRate = 48000;

struct DitheredLoop {
    DitheredLoop() : system(hub, LoopbackClock::kVirtual), engine(controls, generator), handler(engine, 6) {
        output = system.DirectSoundCreate(DeviceGuid(kLoopbackOutputName));
        input = system.DirectSoundCaptureCreate(DeviceGuid(kLoopbackInputName));
        capture = input->CreateCaptureBuffer(MakeBufferDesc(0, engine::kCaptureBufferBytes, kRate));
        play = output->CreateSoundBuffer(MakeBufferDesc(0, engine::kPlayBufferBytes, kRate));
        std::array<EventHandle, engine::kCaptureChunks> handles{};
        std::array<NotifyPosition, engine::kCaptureChunks> positions{};
        for (std::int32_t i = 0; i < engine::kCaptureChunks; ++i) {
            handles[static_cast<std::size_t>(i)] = system.CreateEvent(handler);
            positions[static_cast<std::size_t>(i)] = {(i + 1) * engine::kBlockBytes - 1,
                                                      handles[static_cast<std::size_t>(i)]};
        }
        EXPECT_EQ(capture->SetNotificationPositions(engine::kCaptureChunks, positions.data()), kOk);
        handler.SetBuffers(capture.get(), play.get());
        handler.SetEventHandles(handles);
        handler.ResetPlayRing();

        engine.SetupFilter(25, kRate / 2 - 100, kRate);
        generator.sampleRate = kRate;
        generator.toneCount = 1;
        generator.tones[0].waveType = generator::kSine;
        generator.tones[0].frequency = 1000.0;
        generator.PrepareTones();
        generator.generatorRunning = true;
        analysis.SetSampleRate(kRate);
        EXPECT_EQ(capture->Start(1), kOk);
    }

    // One block on the card's clock; its notification handled and its block analysed.
    void Block() {
        system.Card().Advance(engine::kBlockFrames);
        hub.DispatchPending();
        analysis.AddBlock(handler.inBlock());
    }

    NotificationHub hub;
    LoopbackSoundSystem system;
    engine::PlainMeterControls controls;  // the meter output muted: the generator alone plays
    generator::ToneGenerator generator;
    engine::MeterEngine engine;
    engine::CaptureHandler handler;
    engine::StandardAnalysis analysis;
    std::unique_ptr<OutputDevice> output;
    std::unique_ptr<CaptureDevice> input;
    std::unique_ptr<CaptureBuffer> capture;
    std::unique_ptr<PlayBuffer> play;
};

TEST(DitheredLoopTest, TheModelsHarmonicsReadWhereTheModelPutsThem) {
    DitheredLoop loop;
    loop.engine.dither().SetEnabled(true);
    // Playback starts after seven blocks; the sound then takes a few more to come round.
    for (int b = 0; b < 16; ++b) {
        loop.Block();
    }
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        for (int b = 0; b < engine::StandardAnalysis::kMaxBlocks; ++b) {
            loop.Block();
        }
        loop.analysis.Analyse();
        for (const engine::ChannelReadings* r : {&loop.analysis.left(), &loop.analysis.right()}) {
            ASSERT_TRUE(r->hasTone());
            EXPECT_NEAR(r->fundamentalHz, 1000.0, 0.01);
            EXPECT_NEAR(r->harmonicsDbc[0], -80.0, 1.0);
            EXPECT_NEAR(r->harmonicsDbc[1], -90.0, 1.0);
            EXPECT_TRUE(r->settled);
        }
        // The meter's own reading of the second harmonic at the same time: one bin of a
        // rectangular block, which the tone's leakage fills.
        if (loop.engine.locked() && loop.controls.lblDbCaption(0) != "N/A") {
            EXPECT_GT(std::stod(std::string(loop.controls.lblDbCaption(0))), -70.0);
        }
    }
}

}  // namespace
}  // namespace qm::audio
