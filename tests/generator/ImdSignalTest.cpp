/*
 * Tests two-tone test signals, from the choice of frequencies to the samples the generator plays.
 * ImdTonesFor picks a pair for a kind and sample rate, SetImdTones puts it in the first two tone
 * records, and Start then prepares and starts the generator. Render collects left channel blocks,
 * which the tests check for peak level, for the balance of the two tones, and for equality with an
 * ordinary tone table.
 */
#include "generator/ImdSignal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "generator/ToneGenerator.h"

namespace qm::generator {
namespace {

constexpr std::int32_t kBlock = 2048;

// The left array of `blocks` blocks from the running generator.
std::vector<double> Render(ToneGenerator& generator, std::int32_t blocks) {
    std::vector<double> left(static_cast<std::size_t>(blocks) * kBlock, 0.0);
    std::vector<double> right(kBlock, 0.0);
    for (std::int32_t b = 0; b < blocks; ++b) {
        std::fill(right.begin(), right.end(), 0.0);
        generator.AddGeneratorTones(right.data(), left.data() + static_cast<std::size_t>(b) * kBlock, kBlock);
    }
    return left;
}

// Call this once the tone table is filled: the rate is set first, then the tones are prepared, and
// only then is the generator marked as running.
void Start(ToneGenerator& generator, std::int32_t rate) {
    generator.sampleRate = rate;
    generator.PrepareTones();
    generator.generatorRunning = true;
}

TEST(ImdSignal, KindsAndTheirTones) {
    struct Case {
        ImdKind kind;
        std::int32_t rate;
        double f1, f2, relative1, relative2;
    };
    // The limit of 0.45 x the rate is 21600 Hz at 48000, so the 20000 Hz tone stays, but 19845 Hz
    // at 44100, so the lower pair is used. In each case the relative amplitudes add up to 2, and
    // 1.6 to 0.4 is a ratio of 4 to 1.
    for (const Case& c :
         {Case{ImdKind::kSmpte, 48000, 60, 7000, 1.6, 0.4}, Case{ImdKind::kDin, 44100, 250, 8000, 1.6, 0.4},
          Case{ImdKind::kCcif, 48000, 19000, 20000, 1, 1}, Case{ImdKind::kCcif, 96000, 19000, 20000, 1, 1},
          // 20000 Hz above 0.45 x the rate: the pair an octave lower.
          Case{ImdKind::kCcif, 44100, 9000, 10000, 1, 1}, Case{ImdKind::kCcif, 32000, 9000, 10000, 1, 1}}) {
        const ImdTones tones = ImdTonesFor(c.kind, c.rate);
        EXPECT_EQ(tones.kind, c.kind);
        EXPECT_EQ(tones.f1Hz, c.f1);
        EXPECT_EQ(tones.f2Hz, c.f2);
        EXPECT_EQ(tones.relative1, c.relative1);
        EXPECT_EQ(tones.relative2, c.relative2);
        EXPECT_EQ(ParseImdKind(ImdKindName(c.kind)), c.kind);
    }
    // Names match in any letter case, but only whole: a trailing space, an extra character or a
    // shortened name gives no kind.
    EXPECT_EQ(ParseImdKind("SMPTE"), ImdKind::kSmpte);
    EXPECT_EQ(ParseImdKind("Din"), ImdKind::kDin);
    EXPECT_EQ(ImdKindTitle(ImdKind::kCcif), "CCIF");
    for (const char* bad : {"", "smpte ", "ccir", "din2", "sm"}) {
        EXPECT_FALSE(ParseImdKind(bad).has_value()) << bad;
    }
}

// The pair's peak is the peak of two tones of the generator's own amplitude, 2 x 32767 / 6,
// its tones in the ratio asked, and the generator never scales its blocks down for it.
TEST(ImdSignal, APairPeaksWhereTwoOrdinaryTonesDo) {
    for (const ImdKind kind : {ImdKind::kSmpte, ImdKind::kDin, ImdKind::kCcif}) {
        ToneGenerator generator;
        SetImdTones(generator, ImdTonesFor(kind, 48000));
        ASSERT_EQ(generator.toneCount, 2);
        Start(generator, 48000);
        // 24 blocks are 49152 samples, just over one second at 48000. The tones are whole numbers
        // of Hz, so the pattern repeats each second and its highest sample is included.
        const std::vector<double> left = Render(generator, 24);
        const double peak = *std::max_element(left.begin(), left.end());
        // The bound is about 10922.33, with 1e-6 for rounding; the lower limit is 95 percent of
        // it, about 10376.
        EXPECT_LE(peak, 2.0 * 32767.0 / 6.0 + 1e-6);
        EXPECT_GT(peak, 0.95 * 2.0 * 32767.0 / 6.0);  // the two crests meet only between samples
    }
}

TEST(ImdSignal, ARelativeAmplitudeScalesItsToneAloneAndTheDefaultChangesNothing) {
    const auto make = [](double relative1, double relative2) {
        ToneGenerator generator;
        SetImdTones(generator, {ImdKind::kSmpte, 60.0, 7000.0, relative1, relative2});
        Start(generator, 48000);
        return generator;
    };
    ToneGenerator both = make(1.0, 1.0);
    ToneGenerator low = make(1.0, 0.0);
    // Played at a quarter, so multiplying its samples by 4 below must give back the full tone.
    ToneGenerator high = make(0.0, 0.25);
    const std::vector<double> sum = Render(both, 3);
    const std::vector<double> lowOnly = Render(low, 3);
    const std::vector<double> highOnly = Render(high, 3);
    // An ordinary table (records of the default) plays exactly what the relative 1 plays.
    ToneGenerator plain;
    plain.tones[0].frequency = 60.0;
    plain.tones[1].frequency = 7000.0;
    plain.toneCount = 2;
    Start(plain, 48000);
    const std::vector<double> plainSum = Render(plain, 3);
    for (std::size_t i = 0; i < sum.size(); ++i) {
        // The plain table must match bit for bit, while the scaled sum needs a small tolerance for
        // rounding.
        ASSERT_EQ(plainSum[i], sum[i]) << i;
        ASSERT_NEAR(lowOnly[i] + 4.0 * highOnly[i], sum[i], 1e-9) << i;
    }
    // A relative amplitude that is not a number plays silence.
    ToneGenerator broken = make(std::nan(""), 1.0);
    const std::vector<double> rest = Render(broken, 1);
    ToneGenerator highAlone = make(0.0, 1.0);
    const std::vector<double> expected = Render(highAlone, 1);
    for (std::size_t i = 0; i < rest.size(); ++i) {
        ASSERT_EQ(rest[i], expected[i]) << i;
    }
}

TEST(ImdSignal, SettingAPairLeavesNoSweepFromTheRecordsBefore) {
    ToneGenerator generator;
    // Leftovers from earlier use of the records: each field set here must be back to a steady sine
    // after SetImdTones, or the pair would sweep, loop or play as a square wave.
    generator.tones[0].sweeping = true;
    generator.tones[0].sweepStep = 5.0;
    generator.tones[1].looping = true;
    generator.tones[1].waveType = kSquare;
    SetImdTones(generator, ImdTonesFor(ImdKind::kDin, 48000));
    for (int k = 0; k < 2; ++k) {
        EXPECT_FALSE(generator.tones[static_cast<std::size_t>(k)].sweeping);
        EXPECT_FALSE(generator.tones[static_cast<std::size_t>(k)].looping);
        EXPECT_EQ(generator.tones[static_cast<std::size_t>(k)].waveType, kSine);
    }
    EXPECT_EQ(generator.tones[0].frequency, 250.0);
    EXPECT_EQ(generator.tones[1].frequency, 8000.0);
}

}  // namespace
}  // namespace qm::generator
