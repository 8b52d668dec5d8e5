#include "generator/ToneGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "ToneGeneratorTestSupport.h"

namespace qm::generator {
namespace {

using test::Block;
using test::Start;
using test::Sweep;

// The sweep law, with the ticks given in two ways: called one by one (parameter 0), or
// counted by the sweep timer from the output rendered at the rate given, as they run live.
class SweepLaw : public ::testing::TestWithParam<std::int32_t> {
  protected:
    void Begin(ToneGenerator& generator, const std::vector<ToneRecord>& records) {
        Start(generator, GetParam() == 0 ? 48000 : GetParam(), records);
        generator.HiTimer1.SetEnabled(GetParam() != 0);
        frames_ = 0;
        ticks_ = 0;
    }

    // One tick on: the output up to the next whole millisecond, in one block (44 or 45
    // frames at 44100 Hz), then a block of no frames, which runs the tick now due.
    void Tick(ToneGenerator& generator) {
        if (GetParam() == 0) {
            generator.SweepTick();
            return;
        }
        ++ticks_;
        const std::int64_t upTo = (ticks_ * generator.sampleRate + 999) / 1000;
        const auto frames = static_cast<std::int32_t>(upTo - frames_);
        frames_ = upTo;
        std::vector<double> right(static_cast<std::size_t>(frames), 0.0);
        std::vector<double> left(static_cast<std::size_t>(frames), 0.0);
        generator.AddGeneratorTones(right.data(), left.data(), frames);
        generator.AddGeneratorTones(right.data(), left.data(), 0);
    }

  private:
    std::int64_t frames_ = 0;
    std::int64_t ticks_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Ticks, SweepLaw, ::testing::Values(0, 48000, 44100, 8000),
                         [](const ::testing::TestParamInfo<std::int32_t>& info) {
                             return info.param == 0 ? std::string("Called")
                                                    : "FromSamplesAt" + std::to_string(info.param);
                         });

TEST_P(SweepLaw, LoopingUpwardSweepStepsOneHertzAndReturnsToStart) {
    ToneGenerator generator;
    Begin(generator, {Sweep(100.0, 1000.0, 900, true)});
    EXPECT_EQ(generator.tones[0].sweepStep, 1.0);
    for (int tick = 1; tick <= 900; ++tick) {
        Tick(generator);
        ASSERT_EQ(generator.tones[0].frequency, 100.0 + tick) << "tick " << tick;
    }
    Tick(generator);
    EXPECT_EQ(generator.tones[0].frequency, 100.0);
    EXPECT_EQ(generator.tones[0].sweepFrequency, 100.0);
    Tick(generator);
    EXPECT_EQ(generator.tones[0].frequency, 101.0);
}

TEST_P(SweepLaw, SweepWithoutLoopStaysWhereItEnded) {
    ToneGenerator up;
    Begin(up, {Sweep(100.0, 1000.0, 900, false)});
    for (int tick = 0; tick < 1000; ++tick) {
        Tick(up);
    }
    EXPECT_EQ(up.tones[0].frequency, 1000.0);

    // Downward with a step that does not land on the end: it stops one step past it.
    ToneRecord down = Sweep(1000.0, 995.5, 1, false);
    down.sweepStep = -2.0;
    ToneGenerator generator;
    Begin(generator, {down});
    const double expected[] = {998.0, 996.0, 994.0, 994.0, 994.0};
    for (double frequency : expected) {
        Tick(generator);
        EXPECT_EQ(generator.tones[0].frequency, frequency);
    }
}

TEST_P(SweepLaw, DownwardLoopingSweepRestartsAtItsStart) {
    ToneGenerator generator;
    Begin(generator, {Sweep(1000.0, 100.0, 900, true)});
    EXPECT_EQ(generator.tones[0].sweepStep, -1.0);
    for (int tick = 1; tick <= 900; ++tick) {
        Tick(generator);
    }
    EXPECT_EQ(generator.tones[0].frequency, 100.0);
    Tick(generator);
    EXPECT_EQ(generator.tones[0].frequency, 1000.0);
}

TEST_P(SweepLaw, SweepFromAFrequencyToItselfNeverSteps) {
    for (bool looping : {false, true}) {
        ToneGenerator generator;
        Begin(generator, {Sweep(440.0, 440.0, 500, looping)});
        for (int tick = 0; tick < 10; ++tick) {
            Tick(generator);
            ASSERT_EQ(generator.tones[0].frequency, 440.0);
        }
        // A frequency moved away from the start is put back only by the loop.
        generator.tones[0].frequency = 500.0;
        Tick(generator);
        EXPECT_EQ(generator.tones[0].frequency, looping ? 440.0 : 500.0);
    }
}

TEST_P(SweepLaw, TickMovesOnlyPlayingRecordsOfARunningGenerator) {
    ToneGenerator generator;
    Begin(generator, {Sweep(100.0, 1000.0, 900, true)});
    generator.tones[1] = Sweep(100.0, 1000.0, 900, true);  // beyond toneCount
    Tick(generator);
    EXPECT_EQ(generator.tones[0].frequency, 101.0);
    EXPECT_EQ(generator.tones[1].frequency, 100.0);

    generator.generatorRunning = false;
    Tick(generator);
    EXPECT_EQ(generator.tones[0].frequency, 101.0);
}

// 500 Hz to 1750 Hz in 5000 ms: 0.25 Hz a tick, exact in binary, so the sweep lands on its
// end at tick 5000. Each block plays at the frequency of the whole milliseconds rendered
// before it, and the first block at the end frequency is the first to start at or after 5 s.
TEST(ToneGenerator, SweepOf5000MsLasts5SecondsOfOutputAtEveryRate) {
    const std::vector<std::int32_t> engineBlocks = {2048};
    const std::vector<std::int32_t> irregular = {2048, 1, 441, 4800, 33, 1000, 7};
    for (std::int32_t rate : {48000, 44100, 32000, 22050, 16000, 8000, 4000}) {
        for (const std::vector<std::int32_t>* lengths : {&engineBlocks, &irregular}) {
            ToneGenerator generator;
            Start(generator, rate, {Sweep(500.0, 1750.0, 5000, false)});
            generator.HiTimer1.SetEnabled(true);
            std::vector<double> right(4800, 0.0);
            std::vector<double> left(4800, 0.0);
            std::int64_t frames = 0;  // rendered before the block
            std::int64_t endedAt = -1;
            for (std::size_t block = 0; frames < 6 * std::int64_t{rate}; ++block) {
                const std::int32_t length = (*lengths)[block % lengths->size()];
                generator.AddGeneratorTones(right.data(), left.data(), length);
                const std::int64_t ticks = std::min<std::int64_t>(frames * 1000 / rate, 5000);
                ASSERT_EQ(generator.tones[0].frequency, 500.0 + 0.25 * static_cast<double>(ticks))
                    << rate << " Hz, block " << block;
                if (endedAt < 0 && generator.tones[0].frequency == 1750.0) {
                    endedAt = frames;
                }
                frames += length;
            }
            EXPECT_GE(endedAt, 5 * std::int64_t{rate}) << rate << " Hz";
            EXPECT_LT(endedAt, 5 * std::int64_t{rate} + 4800) << rate << " Hz";
        }
    }
}

TEST(ToneGenerator, SweepStaysWhereItIsWhileTheSweepTimerIsStopped) {
    ToneGenerator generator;
    Start(generator, 48000, {Sweep(100.0, 1000.0, 900, true)});
    Block block;
    for (int b = 0; b < 3; ++b) {
        block.AddFrom(generator);
    }
    EXPECT_EQ(generator.tones[0].frequency, 100.0);
}

}  // namespace
}  // namespace qm::generator
