/*
 * Plays the same records through one generator per synthesis build and holds each vector build to
 * the portable one by bit pattern, with no tolerance. The generators go through the same blocks in
 * lockstep and are not restarted in between, so phase, position and frequency changes carry over
 * and a difference in one block can also show in later ones. The list from RunnableSynthesisBuilds
 * drives both tests: the first takes its front as the reference, the second uses it to know which
 * selections must succeed.
 */
#include "generator/ToneGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "ToneGeneratorTestSupport.h"

namespace qm::generator {
namespace {

using test::FixedTone;
using test::Start;
using test::Sweep;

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
    // 31 and 33 lie on either side of the 32-sample chunk, and 4097 and 6000 are longer than the
    // 2048 samples after which the phasor is taken exactly again. Entry 3, the block of 33, is the
    // one filled with loud content below.
    const std::vector<std::int32_t> lengths = {2048, 1, 31, 33, 4097, 2048, 100, 6000};
    const std::vector<SynthesisBuild> builds = RunnableSynthesisBuilds();
    ASSERT_FALSE(builds.empty());
    // The loops below begin at index 1 and take index 0 as the reference, so the portable build
    // has to come first.
    ASSERT_EQ(builds.front(), SynthesisBuild::kPortable);
    EXPECT_EQ(builds.back(), WidestSynthesisBuild());
    EXPECT_EQ(ToneGenerator{}.synthesisBuild(), WidestSynthesisBuild());

    for (const ToneSet& set : sets) {
        ToneGenerator portable;
        ASSERT_TRUE(portable.SelectSynthesisBuild(SynthesisBuild::kPortable));
        Start(portable, set.rate, set.records);
        // wide[b - 1] runs builds[b]. On a processor that runs the portable build alone it stays
        // empty and nothing is compared.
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
                // At 30000 a tone value above 2760 takes the left sample past the limit of 32760.
                // The other blocks start from at most 300 on the right and 200 on the left.
                right[i] = n == 3 ? 30000.0 : std::sin(0.1 * static_cast<double>(i)) * 300.0;
                left[i] = n == 3 ? 30000.0 : std::cos(0.07 * static_cast<double>(i)) * 200.0;
            }
            std::vector<double> expectRight = right;
            std::vector<double> expectLeft = left;
            // The tones are added in place, so each build works on its own copy of the same
            // starting content.
            portable.AddGeneratorTones(expectRight.data(), expectLeft.data(), lengths[n]);
            for (std::size_t b = 1; b < builds.size(); ++b) {
                ToneGenerator& generator = wide[b - 1];
                std::vector<double> gotRight = right;
                std::vector<double> gotLeft = left;
                generator.AddGeneratorTones(gotRight.data(), gotLeft.data(), lengths[n]);
                for (std::size_t i = 0; i < length; ++i) {
                    // Compared as integers, 0.0 and -0.0 differ, which a comparison of doubles
                    // would let pass.
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(gotRight[i]),
                              std::bit_cast<std::uint64_t>(expectRight[i]))
                        << set.name << ", " << SynthesisBuildName(builds[b]) << ", block " << n << ", right "
                        << i;
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(gotLeft[i]),
                              std::bit_cast<std::uint64_t>(expectLeft[i]))
                        << set.name << ", " << SynthesisBuildName(builds[b]) << ", block " << n << ", left "
                        << i;
                }
                // The records carry the tone into the next block, so they are compared after each
                // block as well as the samples.
                for (std::size_t k = 0; k < set.records.size(); ++k) {
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(generator.tones[k].phaseAngle),
                              std::bit_cast<std::uint64_t>(portable.tones[k].phaseAngle));
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(generator.tones[k].periodPosition),
                              std::bit_cast<std::uint64_t>(portable.tones[k].periodPosition));
                }
            }
            // A frequency moved between blocks, as a control does.
            const double moved = set.records.front().frequency * (1.0 + 0.001 * static_cast<double>(n));
            // The factor applies to the set's original frequency: a 1000 Hz tone plays at 1000 Hz
            // in the first two blocks, then at 1001, 1002 and so on. All generators must get the
            // same value before the next block.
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
    // Both builds are asked for on every processor; the list decides whether a selection must
    // succeed or be refused, so the test holds with or without them.
    for (const SynthesisBuild build : {SynthesisBuild::kAvx2, SynthesisBuild::kAvx512}) {
        const bool runs = std::find(builds.begin(), builds.end(), build) != builds.end();
        EXPECT_EQ(generator.SelectSynthesisBuild(build), runs);
        EXPECT_EQ(generator.synthesisBuild(), runs ? build : SynthesisBuild::kPortable);
        // Back to the portable build, so that a refusal in the next pass is checked against a
        // known selection and not against the build chosen in this one.
        generator.SelectSynthesisBuild(SynthesisBuild::kPortable);
    }
}

}  // namespace
}  // namespace qm::generator
