/*
 * Checks the samples of the tone synthesis against closed formulas and against a plain
 * sample-by-sample model. With n records the scale is A = 32767 / (n + 1): a sine or square swings
 * between -A / 2 and A / 2, a triangle or sawtooth runs from 0 up towards A. The records hold the
 * state between blocks, phaseAngle for sines and periodPosition for the other waveforms, so
 * consecutive AddGeneratorTones calls continue the tone, while a new Start begins it again. Tests
 * that compare two runs sample by sample depend on that restart.
 */
#include "generator/ToneGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "ToneGeneratorTestSupport.h"

namespace qm::generator {
namespace {

using test::Block;
using test::FixedTone;
using test::kBlock;
using test::kTwoPi;
using test::Start;

TEST(ToneGenerator, SineAt1000HzStartsAfterOneIncrementRepeatsEvery48SamplesOnBothChannels) {
    ToneGenerator generator;
    Start(generator, 48000, {FixedTone(kSine, 1000.0)});
    Block block;
    block.AddFrom(generator);

    // The angle moves on before the sine is taken, so sample i has phase (i + 1) / 48 of a turn.
    // The amplitude is 32767 / 2 for one tone, halved again for a sine: 8191.75.
    EXPECT_NEAR(block.left[0], 8191.75 * std::sin(kTwoPi / 48.0), 1e-9);
    EXPECT_EQ(block.right, block.left);
    EXPECT_NEAR(*std::max_element(block.left.begin(), block.left.end()), 8191.75, 1e-9);
    EXPECT_NEAR(*std::min_element(block.left.begin(), block.left.end()), -8191.75, 1e-9);
    for (std::int32_t i = 0; i + 48 < kBlock; ++i) {
        ASSERT_NEAR(block.left[i + 48], block.left[i], 1e-6) << "sample " << i;
    }
}

// The sums at the crest, 8291.75 and 7991.75, stay below 32760, so the block limit does not scale
// them and the plain addition can be read off.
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
    // Equal frequencies started together stay in phase, so the crests add up: 2 x 5461.17 =
    // 10922.33.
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
    // Were the silent record left out of the count, the crest would be 8191.75. Crest and trough
    // of equal size also show that it adds no constant.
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
    // At position 24 the square is still high, so it has 25 high samples and 23 low ones; the
    // triangle reaches A there. The sawtooth gets to 47 / 48 of A and falls back to 0.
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
            // These waveforms start at position 0, so sample i is at position i % 48, with no
            // increment ahead of it as the sine has.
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

    // A period start is found as a step from negative to positive. The first period has no sample
    // before it, so its start is entered by hand.
    std::vector<int> periodStarts{0};
    for (int i = 1; i < 44100; ++i) {
        if (left[i] > 0.0 && left[i - 1] < 0.0) {
            periodStarts.push_back(i);
        }
    }
    // The starts fall at 44.1 x k rounded up, the last of them at sample 44056. Setting the
    // position to 0 at each wrap would lose the fraction, make every period 45 samples long and
    // leave room for only 980.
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
    // The reference: one unscaled block from a fresh start. The generator is started again before
    // the loud and the unscaled block so that their tone has the same phase.
    tone.AddFrom(generator);

    // 30000 already at the sine's crest: 38191.75 > 32760, both arrays scale down together.
    Start(generator, 48000, {FixedTone(kSine, 1000.0)});
    Block loud;
    loud.left[11] = 30000.0;
    loud.AddFrom(generator);
    // The factor is about 0.858. It comes from one left sample but applies to the whole block,
    // both channels, including samples far below the limit.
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
    // Sample 11 is the crest and sample 35 the trough, so the tone pushes both values further out,
    // to 48191.75 and -48191.75.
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
    // There is no new start here: 2048 samples have been played, so this block begins at increment
    // 2049. That is 33 / 48 of a turn, where the sine gives about -7568.
    const double trough = 8191.75 * std::sin(kTwoPi * 2049.0 / 48.0);
    next.AddFrom(generator);
    EXPECT_NEAR(next.left[0], 40000.0 + trough, 1e-6);
    EXPECT_LT(next.left[0], 32760.0);
}

TEST(ToneGenerator, StoppedGeneratorLeavesArraysAndRecordsAlone) {
    ToneGenerator generator;
    Start(generator, 48000, {FixedTone(kSine, 1000.0)});
    generator.generatorRunning = false;
    // With the generator running, the next block would take this frequency over into
    // preparedFrequency; stopped, it must stay at 1000.
    generator.tones[0].frequency = 2000.0;

    Block block;
    // Values above 32760 on both channels show that the block limit does not act either.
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
    // The angle of the last sample played, not of the next one, because it moves on before each
    // sine.
    const double lastAngle = generator.tones[0].phaseAngle;

    generator.tones[0].frequency = 1500.0;  // as a sweep tick or a slider move does
    Block second;
    second.AddFrom(generator);
    const double newIncrement = kTwoPi * 1500.0 / 48000.0;
    EXPECT_NEAR(second.left[0], 8191.75 * std::sin(lastAngle + newIncrement), 1e-6);
    // A sine's slope is at most 1, so neighbouring samples differ by no more than the amplitude
    // times the increment, about 1608. A phase begun again at 0 would jump by about 8700 here.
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
    // The position is kept in samples and not rescaled: 32 of 48 was two thirds of the period, 32
    // of 96 is one third.
    EXPECT_NEAR(slower.left[0], 16383.5 * 32.0 / 96.0, 1e-6);

    // Now preparedFrequency no longer matches the 500 Hz of the record, and PrepareTones begins it
    // again from 0. The same mismatch met by AddGeneratorTones above carried the position on.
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
        // Used as it is, position 32 in a period of 24 would take the sawtooth to 4 / 3 of A and
        // the triangle to -2 / 3 of A.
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

    // Adds the tones as the generator does but without the block limit, so it suits only sums that
    // stay below 32760. The five records below reach at most 3.5 x 5461.17 = 19114, the eight at
    // most 4.5 x 3640.78 = 16383.5.
    void Add(double* right, double* left, std::int32_t count) {
        const double a = 32767.0 / static_cast<double>(tones_.size() + 1);
        for (ToneRecord& t : tones_) {
            // Worked out anew on each call, so a frequency set between two calls counts from the
            // first sample of the next one while angle and position carry on.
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
                        // Keeps the angle above -pi and at most pi. One subtraction is enough for
                        // frequencies up to the sample rate, where the increment is one whole
                        // turn.
                        t.phaseAngle -= t.phaseAngle > std::numbers::pi ? kTwoPi : 0.0;
                        value = a / 2.0 * std::sin(t.phaseAngle);
                        break;
                    case kSquare:
                        value = p <= s / 2.0 ? a / 2.0 : -a / 2.0;
                        break;
                    case kTriangle:
                        value = a * 2.0 * (p <= s / 2.0 ? p : s - p) / s;
                        break;
                    // The sawtooth is the default case, so records given to the model must hold
                    // one of the four waveforms.
                    default:
                        value = a * p / s;
                        break;
                }
                // Subtracting the period keeps the fraction: with 44.1 samples a period, position
                // 44 moves to 45 and wraps to 0.9.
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
            // Generator and model are never brought back into step, so the tolerance has to cover
            // the rounding of all the blocks so far.
            ASSERT_NEAR(made.left[i], expected.left[i], 1e-6) << "block " << block << " sample " << i;
        }
        // A sweep's steps between the blocks, up for some records and down for others.
        for (std::size_t k = 0; k < records.size(); ++k) {
            // The steps compound: by the last block the sine of 19999 Hz is near 33100 Hz, beyond
            // half the sample rate. Both sides get the very same value, since a rounding
            // difference would grow in the phase.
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
        // The model adds the same value to both channels, so its left one is enough to compare
        // with.
        model.Add(unused.data(), expected.data(), count);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_NEAR(left[i], expected[i], 1e-6) << "length " << count << " sample " << i;
        }
        EXPECT_EQ(right, left);
        for (std::size_t k = 0; k < records.size(); ++k) {
            // The range check is for the sines alone, as the sawtooth is played from its
            // periodPosition. At 23999 Hz the angle moves by nearly pi a sample, so it wraps about
            // every second sample.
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
    // Taken after a block, when the position has moved on, so that a reset of this record would
    // show.
    const ToneRecord before = generator.tones[1];
    generator.tones[0].frequency = 1200.0;
    generator.PrepareTones();
    // Only this record's frequency differs from the one it was prepared for, so it alone starts
    // again, with a period of 48000 / 1200 = 40 samples.
    EXPECT_EQ(generator.tones[0].phaseAngle, 0.0);
    EXPECT_NEAR(generator.tones[0].samplesPerPeriod, 40.0, 1e-12);
    EXPECT_EQ(generator.tones[1].periodPosition, before.periodPosition);
    EXPECT_EQ(generator.tones[1].phaseAngle, before.phaseAngle);
}

TEST(ToneGenerator, FullTableOfEightTonesScalesEachByANinth) {
    ToneGenerator generator;
    Start(generator, 48000, std::vector<ToneRecord>(kMaxPlayingTones, FixedTone(kSine, 1000.0)));
    Block block;
    block.AddFrom(generator);
    // Each sine has the amplitude 32767 / 18 = 1820.39, and eight in phase add up to 14563.1, well
    // under the block limit.
    EXPECT_NEAR(*std::max_element(block.left.begin(), block.left.end()), 8.0 * 32767.0 / 18.0, 1e-9);
}

TEST(ToneGenerator, FrequenciesWithoutAFinitePeriodPlaySilence) {
    // The period 48000 / frequency comes out infinite for 0, 0 for infinity and NaN for NaN.
    for (double frequency : {0.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        for (WaveType type : {kSine, kSquare, kTriangle, kSawtooth}) {
            ToneGenerator generator;
            Start(generator, 48000, {FixedTone(type, frequency)});
            Block block;
            block.AddFrom(generator);
            // The comparison is exact and a NaN equals nothing, so a single NaN sample from such a
            // period fails it.
            ASSERT_EQ(block.left, std::vector<double>(kBlock, 0.0)) << frequency << " type " << type;
        }
    }
}

}  // namespace
}  // namespace qm::generator
