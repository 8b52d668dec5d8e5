#include "generator/ToneGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace qm::generator {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr std::int32_t kBlock = 2048;

ToneRecord FixedTone(WaveType type, double frequency) {
    ToneRecord tone;
    tone.waveType = type;
    tone.frequency = frequency;
    tone.startFrequency = frequency;
    tone.endFrequency = frequency;
    tone.sweepFrequency = frequency;
    return tone;
}

ToneRecord Sweep(double start, double end, std::int32_t timeMs, bool looping) {
    ToneRecord tone = FixedTone(kSine, start);
    tone.sweeping = true;
    tone.endFrequency = end;
    tone.sweepTimeMs = timeMs;
    tone.sweepStep = (end - start) / timeMs;
    tone.looping = looping;
    return tone;
}

// Starts the records as the signal controls do: fresh preparation, then running.
void Start(ToneGenerator& generator, std::int32_t sampleRate, const std::vector<ToneRecord>& records) {
    generator.sampleRate = sampleRate;
    generator.toneCount = static_cast<std::int32_t>(records.size());
    for (std::size_t k = 0; k < records.size(); ++k) {
        generator.tones[k] = records[k];
        generator.tones[k].preparedFrequency = 0.0;
    }
    generator.PrepareTones();
    generator.generatorRunning = true;
}

struct Block {
    std::vector<double> right = std::vector<double>(kBlock, 0.0);
    std::vector<double> left = std::vector<double>(kBlock, 0.0);
    void AddFrom(ToneGenerator& generator) { generator.AddGeneratorTones(right.data(), left.data(), kBlock); }
};

TEST(ToneGenerator, SineAt1000HzStartsAfterOneIncrementRepeatsEvery48SamplesOnBothChannels) {
    ToneGenerator generator;
    Start(generator, 48000, {FixedTone(kSine, 1000.0)});
    Block block;
    block.AddFrom(generator);

    EXPECT_NEAR(block.left[0], 8191.75 * std::sin(kTwoPi / 48.0), 1e-9);
    EXPECT_EQ(block.right, block.left);
    EXPECT_NEAR(*std::max_element(block.left.begin(), block.left.end()), 8191.75, 1e-9);
    EXPECT_NEAR(*std::min_element(block.left.begin(), block.left.end()), -8191.75, 1e-9);
    for (std::int32_t i = 0; i + 48 < kBlock; ++i) {
        ASSERT_NEAR(block.left[i + 48], block.left[i], 1e-6) << "sample " << i;
    }
}

TEST(ToneGenerator, AddsToWhatTheArraysHold) {
    ToneGenerator generator;
    Start(generator, 48000, {FixedTone(kSine, 1000.0)});
    Block block;
    block.right.assign(kBlock, 100.0);
    block.left.assign(kBlock, -200.0);
    block.AddFrom(generator);
    EXPECT_NEAR(block.right[11], 100.0 + 8191.75, 1e-9);  // sample 11 is the crest: phase 12/48 of 2 pi
    EXPECT_NEAR(block.left[11], -200.0 + 8191.75, 1e-9);
}

TEST(ToneGenerator, EveryPlayingRecordShareTheScaleEvenASilentOne) {
    // Two tones scale by 32767 / 3: each sine crest is 5461.17. A record with an unknown
    // waveform plays nothing but still counts.
    ToneGenerator twoSines;
    Start(twoSines, 48000, {FixedTone(kSine, 1000.0), FixedTone(kSine, 1000.0)});
    Block both;
    both.AddFrom(twoSines);
    EXPECT_NEAR(*std::max_element(both.left.begin(), both.left.end()), 2.0 * 32767.0 / 6.0, 1e-9);

    ToneRecord unknown = FixedTone(kSine, 1000.0);
    unknown.waveType = 7;
    ToneGenerator withSilent;
    Start(withSilent, 48000, {FixedTone(kSine, 1000.0), unknown});
    Block one;
    one.AddFrom(withSilent);
    EXPECT_NEAR(*std::max_element(one.left.begin(), one.left.end()), 5461.1667, 1e-4);
    EXPECT_NEAR(*std::min_element(one.left.begin(), one.left.end()), -5461.1667, 1e-4);
}

TEST(ToneGenerator, PeriodicWaveformsFollowTheirShapeOverThePeriod) {
    // 1000 Hz at 48000 Hz: 48 samples a period, one tone, A = 16383.5.
    constexpr double kA = 32767.0 / 2.0;
    struct Case {
        WaveType type;
        double (*expected)(int position);
    };
    const Case cases[] = {
        {kSquare, [](int p) { return p <= 24 ? kA / 2.0 : -kA / 2.0; }},
        {kTriangle, [](int p) { return kA * 2.0 * std::min(p, 48 - p) / 48.0; }},
        {kSawtooth, [](int p) { return kA * p / 48.0; }},
    };
    for (const Case& c : cases) {
        ToneGenerator generator;
        Start(generator, 48000, {FixedTone(c.type, 1000.0)});
        Block block;
        block.AddFrom(generator);
        for (std::int32_t i = 0; i < kBlock; ++i) {
            ASSERT_NEAR(block.left[i], c.expected(i % 48), 1e-6) << "waveform " << c.type << " sample " << i;
        }
        EXPECT_EQ(block.right, block.left);
    }
}

TEST(ToneGenerator, PeriodWrapKeepsTheAveragePeriod) {
    // 1000 Hz at 44100 Hz: 44.1 samples a period, so whole periods of 44 and 45 samples
    // alternate and 1000 periods fit in 44100 samples.
    ToneGenerator generator;
    Start(generator, 44100, {FixedTone(kSquare, 1000.0)});
    std::vector<double> right(44100, 0.0);
    std::vector<double> left(44100, 0.0);
    generator.AddGeneratorTones(right.data(), left.data(), 44100);

    std::vector<int> periodStarts{0};
    for (int i = 1; i < 44100; ++i) {
        if (left[i] > 0.0 && left[i - 1] < 0.0) {
            periodStarts.push_back(i);
        }
    }
    EXPECT_EQ(periodStarts.size(), 1000U);
    for (std::size_t p = 1; p < periodStarts.size(); ++p) {
        const int length = periodStarts[p] - periodStarts[p - 1];
        ASSERT_TRUE(length == 44 || length == 45) << "period " << p << " lasts " << length;
    }
}

TEST(ToneGenerator, LeftArrayAloneDecidesTheBlockLimit) {
    ToneGenerator generator;
    Start(generator, 48000, {FixedTone(kSine, 1000.0)});
    Block tone;
    tone.AddFrom(generator);

    // 30000 already at the sine's crest: 38191.75 > 32760, both arrays scale down together.
    Start(generator, 48000, {FixedTone(kSine, 1000.0)});
    Block loud;
    loud.left[11] = 30000.0;
    loud.AddFrom(generator);
    const double factor = 32760.0 / (30000.0 + 8191.75);
    EXPECT_NEAR(loud.left[11], 32760.0, 1e-9);
    for (std::int32_t i = 0; i < kBlock; ++i) {
        ASSERT_NEAR(loud.right[i], tone.right[i] * factor, 1e-9) << i;
        if (i != 11) {
            ASSERT_NEAR(loud.left[i], tone.left[i] * factor, 1e-9) << i;
        }
    }

    // A large right value, or a large negative left value, leaves the block as it is.
    Start(generator, 48000, {FixedTone(kSine, 1000.0)});
    Block unscaled;
    unscaled.right[11] = 40000.0;
    unscaled.left[35] = -40000.0;  // the sine's trough
    unscaled.AddFrom(generator);
    EXPECT_DOUBLE_EQ(unscaled.right[11], 40000.0 + 8191.75);
    EXPECT_DOUBLE_EQ(unscaled.left[35], -40000.0 - 8191.75);
    EXPECT_DOUBLE_EQ(unscaled.left[0], tone.left[0]);

    // The peak is taken after the tones are added: 40000 brought down to 32432 by the
    // sine's trough is not scaled.
    Block next;
    next.left[0] = 40000.0;
    const double trough = 8191.75 * std::sin(kTwoPi * 2049.0 / 48.0);
    next.AddFrom(generator);
    EXPECT_NEAR(next.left[0], 40000.0 + trough, 1e-6);
    EXPECT_LT(next.left[0], 32760.0);
}

TEST(ToneGenerator, StoppedGeneratorLeavesArraysAndRecordsAlone) {
    ToneGenerator generator;
    Start(generator, 48000, {FixedTone(kSine, 1000.0)});
    generator.generatorRunning = false;
    generator.tones[0].frequency = 2000.0;

    Block block;
    block.left[0] = 40000.0;
    block.right[0] = 32761.0;
    block.left[1] = -3.5;
    const Block before = block;
    block.AddFrom(generator);
    EXPECT_EQ(block.left, before.left);
    EXPECT_EQ(block.right, before.right);
    EXPECT_EQ(generator.tones[0].preparedFrequency, 1000.0);
}

TEST(ToneGenerator, FrequencyChangeContinuesThePhase) {
    ToneGenerator generator;
    Start(generator, 48000, {FixedTone(kSine, 1000.0)});
    Block first;
    first.AddFrom(generator);
    const double lastAngle = generator.tones[0].phaseAngle;

    generator.tones[0].frequency = 1500.0;  // as a sweep tick or a slider move does
    Block second;
    second.AddFrom(generator);
    const double newIncrement = kTwoPi * 1500.0 / 48000.0;
    EXPECT_NEAR(second.left[0], 8191.75 * std::sin(lastAngle + newIncrement), 1e-6);
    EXPECT_LE(std::abs(second.left[0] - first.left[kBlock - 1]), 8191.75 * newIncrement);
    EXPECT_DOUBLE_EQ(generator.tones[0].preparedFrequency, 1500.0);

    // The position of a periodic waveform carries on too; a new start resets it.
    Start(generator, 48000, {FixedTone(kSawtooth, 1000.0)});
    Block saw;
    saw.AddFrom(generator);
    const double position = generator.tones[0].periodPosition;  // 2048 mod 48 = 32
    EXPECT_NEAR(position, 32.0, 1e-6);
    generator.tones[0].frequency = 500.0;
    Block slower;
    slower.AddFrom(generator);
    EXPECT_NEAR(slower.left[0], 16383.5 * 32.0 / 96.0, 1e-6);

    generator.tones[0].preparedFrequency = 0.0;
    generator.PrepareTones();
    EXPECT_EQ(generator.tones[0].periodPosition, 0.0);
    EXPECT_EQ(generator.tones[0].phaseAngle, 0.0);
}

TEST(ToneGenerator, PositionBeyondAShortenedPeriodStaysInTheWaveformsRange) {
    // After one block at 1000 Hz the position is 32 of 48 samples; at 2000 Hz a period is 24.
    for (WaveType type : {kTriangle, kSawtooth}) {
        ToneGenerator generator;
        Start(generator, 48000, {FixedTone(type, 1000.0)});
        Block first;
        first.AddFrom(generator);
        generator.tones[0].frequency = 2000.0;
        Block second;
        second.AddFrom(generator);
        EXPECT_GE(*std::min_element(second.left.begin(), second.left.end()), 0.0) << type;
        EXPECT_LE(*std::max_element(second.left.begin(), second.left.end()), 16383.5) << type;
        const double expected = type == kSawtooth ? 16383.5 * 8.0 / 24.0 : 16383.5 * 16.0 / 24.0;
        EXPECT_NEAR(second.left[0], expected, 1e-9) << type;  // position 32 taken as 32 - 24 = 8
    }
}

// The synthesis written sample by sample in the plainest form, to hold the block-wise one to.
class SampleBySampleModel {
  public:
    SampleBySampleModel(std::int32_t sampleRate, const std::vector<ToneRecord>& records)
        : rate_(sampleRate), tones_(records) {}

    void Add(double* right, double* left, std::int32_t count) {
        const double a = 32767.0 / static_cast<double>(tones_.size() + 1);
        for (ToneRecord& t : tones_) {
            t.samplesPerPeriod = rate_ / t.frequency;
            t.phaseIncrement = kTwoPi / t.samplesPerPeriod;
            t.periodPosition = std::fmod(t.periodPosition, t.samplesPerPeriod);
        }
        for (std::int32_t i = 0; i < count; ++i) {
            for (ToneRecord& t : tones_) {
                const double p = t.periodPosition;
                const double s = t.samplesPerPeriod;
                double value = 0.0;
                switch (t.waveType) {
                    case kSine:
                        t.phaseAngle += t.phaseIncrement;
                        t.phaseAngle -= t.phaseAngle > std::numbers::pi ? kTwoPi : 0.0;
                        value = a / 2.0 * std::sin(t.phaseAngle);
                        break;
                    case kSquare:
                        value = p <= s / 2.0 ? a / 2.0 : -a / 2.0;
                        break;
                    case kTriangle:
                        value = a * 2.0 * (p <= s / 2.0 ? p : s - p) / s;
                        break;
                    default:
                        value = a * p / s;
                        break;
                }
                t.periodPosition = p + 1.0 >= s ? p + 1.0 - s : p + 1.0;
                right[i] += value;
                left[i] += value;
            }
        }
    }
    void SetFrequency(std::size_t k, double frequency) { tones_[k].frequency = frequency; }

  private:
    double rate_;
    std::vector<ToneRecord> tones_;
};

TEST(ToneGenerator, BlockwiseSynthesisMatchesTheSampleBySampleModelAcrossFrequencyChanges) {
    const std::vector<ToneRecord> records = {FixedTone(kSine, 997.0), FixedTone(kSquare, 441.3),
                                             FixedTone(kTriangle, 3001.0), FixedTone(kSawtooth, 60.0),
                                             FixedTone(kSine, 19999.0)};
    ToneGenerator generator;
    Start(generator, 44100, records);
    SampleBySampleModel model(44100, records);
    for (int block = 0; block < 40; ++block) {
        Block made;
        made.AddFrom(generator);
        Block expected;
        model.Add(expected.right.data(), expected.left.data(), kBlock);
        for (std::int32_t i = 0; i < kBlock; ++i) {
            ASSERT_NEAR(made.left[i], expected.left[i], 1e-6) << "block " << block << " sample " << i;
        }
        // A sweep's steps between the blocks, up for some records and down for others.
        for (std::size_t k = 0; k < records.size(); ++k) {
            const double frequency = generator.tones[k].frequency * (k % 2 == 0 ? 1.013 : 0.987);
            generator.tones[k].frequency = frequency;
            model.SetFrequency(k, frequency);
        }
    }
}

TEST(ToneGenerator, BlocksOfAnyLengthMatchTheSampleBySampleModel) {
    // Lengths off the 32-sample chunk, and blocks longer than 2048 samples, where the phasor
    // is taken exactly again inside the block; the sines of the full table with a sawtooth.
    const std::vector<ToneRecord> records = {FixedTone(kSine, 20.0),      FixedTone(kSine, 441.0),
                                             FixedTone(kSawtooth, 997.0), FixedTone(kSine, 3001.7),
                                             FixedTone(kSine, 11025.0),   FixedTone(kSine, 15999.9),
                                             FixedTone(kSine, 21000.0),   FixedTone(kSine, 23999.0)};
    ToneGenerator generator;
    Start(generator, 48000, records);
    SampleBySampleModel model(48000, records);
    for (std::int32_t count : {1, 31, 33, 2047, 6001, 64, 4096}) {
        std::vector<double> right(static_cast<std::size_t>(count), 0.0);
        std::vector<double> left(static_cast<std::size_t>(count), 0.0);
        generator.AddGeneratorTones(right.data(), left.data(), count);
        std::vector<double> expected(static_cast<std::size_t>(count), 0.0);
        std::vector<double> unused(static_cast<std::size_t>(count), 0.0);
        model.Add(unused.data(), expected.data(), count);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_NEAR(left[i], expected[i], 1e-6) << "length " << count << " sample " << i;
        }
        EXPECT_EQ(right, left);
        for (std::size_t k = 0; k < records.size(); ++k) {
            if (records[k].waveType == kSine) {
                EXPECT_GT(generator.tones[k].phaseAngle, -std::numbers::pi) << k;
                EXPECT_LE(generator.tones[k].phaseAngle, std::numbers::pi) << k;
            }
        }
    }
}

TEST(ToneGenerator, PrepareTonesLeavesAlreadyPreparedRecords) {
    ToneGenerator generator;
    Start(generator, 48000, {FixedTone(kSine, 1000.0), FixedTone(kTriangle, 440.0)});
    Block block;
    block.AddFrom(generator);
    const ToneRecord before = generator.tones[1];
    generator.tones[0].frequency = 1200.0;
    generator.PrepareTones();
    EXPECT_EQ(generator.tones[0].phaseAngle, 0.0);
    EXPECT_NEAR(generator.tones[0].samplesPerPeriod, 40.0, 1e-12);
    EXPECT_EQ(generator.tones[1].periodPosition, before.periodPosition);
    EXPECT_EQ(generator.tones[1].phaseAngle, before.phaseAngle);
}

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

TEST(ToneGenerator, FullTableOfEightTonesScalesEachByANinth) {
    ToneGenerator generator;
    Start(generator, 48000, std::vector<ToneRecord>(kMaxPlayingTones, FixedTone(kSine, 1000.0)));
    Block block;
    block.AddFrom(generator);
    EXPECT_NEAR(*std::max_element(block.left.begin(), block.left.end()), 8.0 * 32767.0 / 18.0, 1e-9);
}

TEST(ToneGenerator, FrequenciesWithoutAFinitePeriodPlaySilence) {
    for (double frequency : {0.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        for (WaveType type : {kSine, kSquare, kTriangle, kSawtooth}) {
            ToneGenerator generator;
            Start(generator, 48000, {FixedTone(type, frequency)});
            Block block;
            block.AddFrom(generator);
            ASSERT_EQ(block.left, std::vector<double>(kBlock, 0.0)) << frequency << " type " << type;
        }
    }
}

// Every build of the synthesis this processor runs against the portable one: the same tone
// sets played block after block (lengths that end mid-chunk and span an anchor, frequencies
// moved between blocks, arrays holding earlier content, blocks the limit scales) must leave
// both channels and every record equal bit for bit.
TEST(ToneGenerator, EveryVectorBuildMakesThePortableBuildsSamplesBitForBit) {
    struct ToneSet {
        const char* name;
        std::int32_t rate;
        std::vector<ToneRecord> records;
    };
    ToneRecord quiet = FixedTone(kSine, 19000.0);
    quiet.relativeAmplitude = 0.25;
    ToneRecord sweepingSquare = Sweep(20.0, 20000.0, 300, true);
    sweepingSquare.waveType = kSquare;
    const std::vector<ToneSet> sets = {
        {"one sine", 48000, {FixedTone(kSine, 1000.0)}},
        {"eight sines",
         192000,
         {FixedTone(kSine, 20.0), FixedTone(kSine, 997.0), FixedTone(kSine, 1994.0), FixedTone(kSine, 3001.0),
          FixedTone(kSine, 7919.0), FixedTone(kSine, 11025.0), FixedTone(kSine, 15000.5), quiet}},
        {"mixed waveforms",
         44100,
         {FixedTone(kSquare, 1000.0), FixedTone(kSine, 440.0), FixedTone(kTriangle, 2757.3),
          FixedTone(kSawtooth, 61.0), sweepingSquare}},
        {"sweeps", 96000, {Sweep(20.0, 20000.0, 500, true), Sweep(15000.0, 100.0, 250, false)}},
    };
    const std::vector<std::int32_t> lengths = {2048, 1, 31, 33, 4097, 2048, 100, 6000};
    const std::vector<SynthesisBuild> builds = RunnableSynthesisBuilds();
    ASSERT_FALSE(builds.empty());
    ASSERT_EQ(builds.front(), SynthesisBuild::kPortable);
    EXPECT_EQ(builds.back(), WidestSynthesisBuild());
    EXPECT_EQ(ToneGenerator{}.synthesisBuild(), WidestSynthesisBuild());

    for (const ToneSet& set : sets) {
        ToneGenerator portable;
        ASSERT_TRUE(portable.SelectSynthesisBuild(SynthesisBuild::kPortable));
        Start(portable, set.rate, set.records);
        std::vector<ToneGenerator> wide(builds.size() - 1);
        for (std::size_t b = 1; b < builds.size(); ++b) {
            ASSERT_TRUE(wide[b - 1].SelectSynthesisBuild(builds[b]));
            Start(wide[b - 1], set.rate, set.records);
        }
        for (std::size_t n = 0; n < lengths.size(); ++n) {
            const auto length = static_cast<std::size_t>(lengths[n]);
            // Earlier content in both arrays, different on each, and once loud enough to
            // make the block limit scale the block.
            std::vector<double> right(length);
            std::vector<double> left(length);
            for (std::size_t i = 0; i < length; ++i) {
                right[i] = n == 3 ? 30000.0 : std::sin(0.1 * static_cast<double>(i)) * 300.0;
                left[i] = n == 3 ? 30000.0 : std::cos(0.07 * static_cast<double>(i)) * 200.0;
            }
            std::vector<double> expectRight = right;
            std::vector<double> expectLeft = left;
            portable.AddGeneratorTones(expectRight.data(), expectLeft.data(), lengths[n]);
            for (std::size_t b = 1; b < builds.size(); ++b) {
                ToneGenerator& generator = wide[b - 1];
                std::vector<double> gotRight = right;
                std::vector<double> gotLeft = left;
                generator.AddGeneratorTones(gotRight.data(), gotLeft.data(), lengths[n]);
                for (std::size_t i = 0; i < length; ++i) {
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(gotRight[i]),
                              std::bit_cast<std::uint64_t>(expectRight[i]))
                        << set.name << ", " << SynthesisBuildName(builds[b]) << ", block " << n << ", right "
                        << i;
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(gotLeft[i]),
                              std::bit_cast<std::uint64_t>(expectLeft[i]))
                        << set.name << ", " << SynthesisBuildName(builds[b]) << ", block " << n << ", left "
                        << i;
                }
                for (std::size_t k = 0; k < set.records.size(); ++k) {
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(generator.tones[k].phaseAngle),
                              std::bit_cast<std::uint64_t>(portable.tones[k].phaseAngle));
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(generator.tones[k].periodPosition),
                              std::bit_cast<std::uint64_t>(portable.tones[k].periodPosition));
                }
            }
            // A frequency moved between blocks, as a control does.
            const double moved = set.records.front().frequency * (1.0 + 0.001 * static_cast<double>(n));
            portable.tones[0].frequency = moved;
            for (ToneGenerator& generator : wide) {
                generator.tones[0].frequency = moved;
            }
        }
    }
}

TEST(ToneGenerator, SelectingABuildTheProcessorDoesNotRunKeepsTheCurrentOne) {
    const std::vector<SynthesisBuild> builds = RunnableSynthesisBuilds();
    ToneGenerator generator;
    ASSERT_TRUE(generator.SelectSynthesisBuild(SynthesisBuild::kPortable));
    for (const SynthesisBuild build : {SynthesisBuild::kAvx2, SynthesisBuild::kAvx512}) {
        const bool runs = std::find(builds.begin(), builds.end(), build) != builds.end();
        EXPECT_EQ(generator.SelectSynthesisBuild(build), runs);
        EXPECT_EQ(generator.synthesisBuild(), runs ? build : SynthesisBuild::kPortable);
        generator.SelectSynthesisBuild(SynthesisBuild::kPortable);
    }
}

}  // namespace
}  // namespace qm::generator
