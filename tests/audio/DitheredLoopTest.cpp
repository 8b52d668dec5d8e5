// The whole loop on the built-in card with its default model: the generator's 1000 Hz sine
// leaves the engine dithered, passes the card's device under test (-80 dBc second and -90 dBc
// third harmonic) and comes back to the capture handler; the standard analysis, fed the same
// blocks as the meter, reads those harmonics where the model puts them, which the meter's own
// single-bin readings of the same blocks do not.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string_view>
#include <vector>

#include "audio/LoopbackSoundCard.h"
#include "audio/LoopbackSoundSystem.h"
#include "common/DeviceGuid.h"
#include "common/SampleFormat.h"
#include "engine/BlockListener.h"
#include "engine/CaptureHandler.h"
#include "engine/ImdAnalysis.h"
#include "engine/MeterEngine.h"
#include "engine/PlainMeterControls.h"
#include "engine/StandardAnalysis.h"
#include "generator/ImdSignal.h"
#include "generator/ToneGenerator.h"

namespace qm::audio {
namespace {

constexpr std::int32_t kRate = 48000;

struct DitheredLoop {
    explicit DitheredLoop(LoopbackModel model = {}, SampleFormat format = SampleFormat::kInt16)
        : system(hub, LoopbackClock::kVirtual, model), engine(controls, generator), handler(engine, 6) {
        output = system.DirectSoundCreate(DeviceGuid(kLoopbackOutputName));
        input = system.DirectSoundCaptureCreate(DeviceGuid(kLoopbackInputName));
        capture = input->CreateCaptureBuffer(MakeBufferDesc(0, engine::kCaptureBufferBytes, kRate, format));
        play = output->CreateSoundBuffer(MakeBufferDesc(0, engine::kPlayBufferBytes, kRate, format));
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
        analysis.AddBlock(handler.inSamples());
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
    // The card's input converter dithers as the output does, so the harmonics read as the
    // model states them and no longer where the rounding puts them (the third 4 dB high when
    // the capture was rounded plain). The noise of the two dithers and the model's floor in
    // the -90 dBc harmonic's lobe moves one reading by up to about 1.5 dB; the mean power of
    // eight readings holds it within 0.5 dB.
    constexpr int kCycles = 8;
    std::array<double, 2> meanPower{};
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE(cycle);
        for (int b = 0; b < engine::StandardAnalysis::kMaxBlocks; ++b) {
            loop.Block();
        }
        loop.analysis.Analyse();
        for (const engine::ChannelReadings* r : {&loop.analysis.left(), &loop.analysis.right()}) {
            ASSERT_TRUE(r->hasTone());
            EXPECT_NEAR(r->fundamentalHz, 1000.0, 0.01);
            EXPECT_NEAR(r->harmonicsDbc[0], -80.0, 1.0);
            EXPECT_NEAR(r->harmonicsDbc[1], -90.0, 1.5);
            EXPECT_TRUE(r->settled);
            for (std::size_t h = 0; h < 2; ++h) {
                meanPower[h] += std::pow(10.0, r->harmonicsDbc[h] / 10.0) / (2 * kCycles);
            }
        }
        // The meter's own reading of the second harmonic at the same time: one bin of a
        // rectangular block, which the tone's leakage fills.
        if (loop.engine.locked() && loop.controls.lblDbCaption(0) != "N/A") {
            EXPECT_GT(std::stod(std::string(loop.controls.lblDbCaption(0))), -70.0);
        }
    }
    EXPECT_NEAR(10.0 * std::log10(meanPower[0]), -80.0, 0.5);
    EXPECT_NEAR(10.0 * std::log10(meanPower[1]), -90.0, 0.5);
}

TEST(DitheredLoopTest, PerfectCardLeavesTheOneRoundingAlone) {
    // A device under test that changes nothing, the generator's sine at the default level
    // (-0.5 dB of play volume): the volume and the tone meet in floating point and are
    // rounded once. With the dither, the harmonics' lobes hold its noise only; without it the
    // rounding of a tone whose period is 48 whole samples lands on its odd harmonics, once:
    // the loop then reads what the same analysis reads of the rounded samples themselves,
    // before they leave (about 0.0028 % here; between 0.0019 % and 0.0036 % for such a tone,
    // by its level and phase), and the capture's dither adds its noise in those lobes only.
    constexpr double kVolume = -50;  // hundredths of a dB
    for (const bool dither : {true, false}) {
        SCOPED_TRACE(dither);
        DitheredLoop loop(ParseLoopbackModel("0,-400,-400,-400,0,0,0"));
        loop.engine.dither().SetEnabled(dither);
        ASSERT_EQ(loop.play->SetVolume(static_cast<std::int32_t>(kVolume)), kOk);
        engine::StandardAnalysis rounded;
        rounded.SetSampleRate(kRate);
        engine::WideBlock played{};
        for (int b = 0; b < 16 + engine::StandardAnalysis::kMaxBlocks; ++b) {
            loop.Block();
            for (std::size_t i = 0; i < played.size(); ++i) {
                played[i] = std::nearbyint(loop.handler.outBlock()[i] * std::pow(10.0, kVolume / 2000));
            }
            rounded.AddBlock(played);
        }
        loop.analysis.Analyse();
        rounded.Analyse();
        for (int c = 0; c < 2; ++c) {
            const engine::ChannelReadings& r = c == 0 ? loop.analysis.left() : loop.analysis.right();
            ASSERT_TRUE(r.hasTone());
            EXPECT_NEAR(r.fundamentalDbfs, -12.54, 0.01);
            if (dither) {
                EXPECT_LE(r.thdPercent, 0.001);
                continue;
            }
            const engine::ChannelReadings& own = c == 0 ? rounded.left() : rounded.right();
            EXPECT_GT(own.thdPercent, 0.0019);
            EXPECT_NEAR(r.thdPercent, own.thdPercent, 0.03 * own.thdPercent);
        }
    }
}

TEST(DitheredLoopTest, WiderFormatsReachTheirOwnFloors) {
    // The same loop in 24-bit and 32-bit float streams: a perfect card leaves the dither of
    // the wider step, far below 16 bits, and a harmonic at -140 dBc reads as the model puts it.
    for (const SampleFormat format : {SampleFormat::kInt24, SampleFormat::kFloat32}) {
        SCOPED_TRACE(SampleFormatText(format));
        for (const char* model : {"0,-400,-400,-400,0,0,0", "0,-400,-140,-400,0,0,0"}) {
            SCOPED_TRACE(model);
            DitheredLoop loop(ParseLoopbackModel(model), format);
            loop.engine.dither().SetEnabled(true);
            for (int b = 0; b < 16 + engine::StandardAnalysis::kMaxBlocks; ++b) {
                loop.Block();
            }
            loop.analysis.Analyse();
            const engine::ChannelReadings& r = loop.analysis.left();
            ASSERT_TRUE(r.hasTone());
            EXPECT_NEAR(r.fundamentalDbfs, -12.04, 0.01);
            if (std::string_view(model).starts_with("0,-400,-400")) {
                EXPECT_LE(20 * std::log10(r.thdPercent / 100), -140.0);
                EXPECT_LE(r.thdnDb, -128.0);
            } else {
                EXPECT_NEAR(r.harmonicsDbc[1], -140.0, 1.0);
            }
        }
    }
}

// The card's model is a memoryless non-linearity of the signal normalised by its crest L:
// y = x + h2 L (2 (x/L)^2 - 1) + h3 L (4 (x/L)^3 - 3 x/L), that is y = x + a2 x^2 + a3 x^3 with
// a2 = 2 h2 / L and a3 = 4 h3 / L^2. On the SMPTE pair A1 cos w1 t + A2 cos w2 t (A1 = 4 A2,
// L = A1 + A2) it puts f2 +- f1 at a2 A1 A2 and f2 +- 2 f1 at 3/4 a3 A1^2 A2, so
// IMD = sqrt((2 a2 A1)^2 + (3/2 a3 A1^2)^2) = sqrt((3.2 h2)^2 + (3.84 h3)^2).
TEST(DitheredLoopTest, TheModelsSmpteProductsAreThoseOfItsNonLinearity) {
    DitheredLoop loop;
    loop.engine.dither().SetEnabled(true);
    const generator::ImdTones tones = generator::ImdTonesFor(generator::ImdKind::kSmpte, kRate);
    generator::SetImdTones(loop.generator, tones);
    loop.generator.PrepareTones();
    for (int b = 0; b < 16 + engine::StandardAnalysis::kMaxBlocks; ++b) {
        loop.Block();
    }
    loop.analysis.Analyse();
    const double h2 = std::pow(10.0, -80.0 / 20.0);
    const double h3 = std::pow(10.0, -90.0 / 20.0);
    const double expectedDb = 20.0 * std::log10(std::hypot(3.2 * h2, 3.84 * h3));
    for (const std::int32_t channel : {engine::StandardAnalysis::kLeft, engine::StandardAnalysis::kRight}) {
        const engine::ImdReadings r = engine::ReadImd(loop.analysis, channel, tones);
        ASSERT_TRUE(r.hasReading());
        EXPECT_NEAR(r.imdDb, expectedDb, 1.0);
        // Each sideband pair alone: 20 log10(a2 A1) = 20 log10(1.6 h2) for n = 1, and
        // 20 log10(3/4 a3 A1^2) = 20 log10(1.92 h3) for n = 2.
        EXPECT_NEAR(r.products[0].dbc, 20.0 * std::log10(1.6 * h2), 1.0);
        EXPECT_NEAR(r.products[1].dbc, 20.0 * std::log10(1.6 * h2), 1.0);
        EXPECT_NEAR(r.products[2].dbc, 20.0 * std::log10(1.92 * h3), 1.0);
        EXPECT_NEAR(r.products[3].dbc, 20.0 * std::log10(1.92 * h3), 1.0);
        // A memoryless cubic makes nothing beyond n = 2: at most noise (or nothing over it). The
        // card's converter dithers its 16-bit capture, which leaves about -102 dBc of noise in a
        // product's lobe, some 17 dB under the n = 2 pair.
        EXPECT_FALSE(r.products[6].dbc > r.products[2].dbc - 12.0)
            << r.products[6].dbc << " against " << r.products[2].dbc << " dBc";
    }
}

// Counts the gaps and the blocks, and where in the stream of blocks each gap came.
class GapRecorder : public engine::BlockListener {
  public:
    void BlockProcessed(const double*, std::int32_t, std::int32_t) override { ++blocks; }
    void StreamGap() override { gapsBeforeBlock.push_back(blocks); }
    int blocks = 0;
    std::vector<int> gapsBeforeBlock;
};

// A play cursor that catches up with the chunk about to be written makes the handler restart
// the play sequence: a break in what plays, which every listener hears of before the next
// block, once.
TEST(DitheredLoopTest, PlaySequenceRestartIsAGapBeforeTheNextBlock) {
    DitheredLoop loop;
    GapRecorder recorder;
    loop.handler.SetBlockListener(&recorder);
    // Twenty blocks: the next one is written to chunk 4, which the restarted sequence, from 0,
    // does not meet again.
    for (int b = 0; b < 20; ++b) {
        loop.Block();
    }
    ASSERT_FALSE(loop.handler.FirstPass());
    ASSERT_EQ(loop.handler.OutPtr(), 4);
    EXPECT_TRUE(recorder.gapsBeforeBlock.empty());
    // The next block moves the card's play cursor one block on; the write cursor then lies
    // 100 bytes into the chunk the handler writes.
    const std::int32_t target = loop.handler.OutPtr() * engine::kBlockBytes;
    const std::int32_t ahead = LoopbackSoundCard::kTickFrames * 4 + engine::kBlockBytes;
    ASSERT_EQ(loop.play->SetCurrentPosition((target - ahead + 100 + engine::kPlayBufferBytes) %
                                            engine::kPlayBufferBytes),
              kOk);
    loop.Block();
    EXPECT_EQ(loop.handler.playRestarts(), 1);
    EXPECT_TRUE(recorder.gapsBeforeBlock.empty());
    loop.Block();
    EXPECT_TRUE(loop.handler.gapBeforeBlock());
    EXPECT_EQ(recorder.gapsBeforeBlock, std::vector<int>{21});
    for (int b = 0; b < 8; ++b) {
        loop.Block();
    }
    EXPECT_EQ(loop.handler.playRestarts(), 1);
    EXPECT_EQ(recorder.gapsBeforeBlock, std::vector<int>{21});
}

}  // namespace
}  // namespace qm::audio
