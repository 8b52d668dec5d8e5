// The spectrum a published cycle gives out: a sine whose frequency falls on a bin reads its own
// level there (the definition of dBFS applied to a signal of known amplitude), digital silence
// reads the floor, the JSON keeps its decimals; and the shared analysis hands out the spectrum
// of a span it already holds under any conventions, computing it at most once a block.

#include "session/CycleBinPowers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "engine/SharedStandardAnalysis.h"
#include "engine/SineLevelRatios.h"
#include "support/StrictJson.h"

namespace qm::session {
namespace {

// Blocks of a sine of `amplitude` (16-bit units) at `hz` on the left, silence on the right.
std::vector<double> SineBlock(double amplitude, double hz, std::int32_t rate, std::int64_t block) {
    std::vector<double> samples(engine::kBlockSamples);
    for (std::int32_t n = 0; n < engine::kBlockFrames; ++n) {
        const double t = static_cast<double>(block * engine::kBlockFrames + n) / rate;
        samples[2 * static_cast<std::size_t>(n)] = amplitude * std::sin(2.0 * std::numbers::pi * hz * t);
    }
    return samples;
}

TEST(CycleBinPowersTest, ASineOnABinReadsItsLevelAndSilenceTheFloor) {
    engine::SharedStandardAnalysis shared;
    shared.SetSampleRate(48000);
    const double binHz = 48000.0 / engine::StandardAnalysis::kTransformPoints;
    const std::int32_t bin = 853;  // 999.6 Hz
    for (std::int64_t b = 0; b < 19; ++b) {
        shared.AddBlock(SineBlock(16384.0, bin * binHz, 48000, b).data(), 48000);
    }
    CycleBinPowers kept;
    EXPECT_FALSE(kept.taken());
    kept.Take(shared.Spectrum(engine::StandardAnalysis::kHeldBlocks), 19);
    ASSERT_TRUE(kept.taken());
    EXPECT_EQ(kept.block(), 19);
    ASSERT_EQ(kept.levels(0).size(), static_cast<std::size_t>(engine::StandardAnalysis::kBins));
    EXPECT_EQ(kept.binHz(), binHz);
    // Half of full scale: 20 log10(1/2) dBFS at its bin.
    EXPECT_NEAR(10.0 * std::log10(kept.levels(0)[bin]), 20.0 * std::log10(0.5), 1e-6);
    EXPECT_EQ(kept.levels(1)[bin], 0.0);

    const nlohmann::json json =
        qm::test::ParseStrictJson(SpectrumJson(kept.binHz(), kept.levels(0), kept.levels(1)));
    ASSERT_EQ(json.at("frequency_hz").size(), kept.levels(0).size());
    EXPECT_EQ(json.at("frequency_hz")[bin], 999.6094);
    EXPECT_EQ(json.at("left_dbfs")[bin], -6.021);
    EXPECT_EQ(json.at("right_dbfs")[bin], -300.0);
    kept.Clear();
    EXPECT_FALSE(kept.taken());
}

TEST(CycleBinPowersTest, TheSharedSpectrumIsTheSameUnderAnyConventionsAndComputedOnceABlock) {
    engine::SharedStandardAnalysis shared;
    shared.SetSampleRate(48000);
    engine::ReadingConventions weighted;
    weighted.weighting = engine::Weighting::kA;
    weighted.bandwidth = engine::Bandwidth::k22k;
    shared.SetReadingConventions(weighted);
    for (std::int64_t b = 0; b < 19; ++b) {
        shared.AddBlock(SineBlock(3000.0, 1234.5, 48000, b).data(), 48000);
    }
    // The reading made at this block: its spectrum is handed out, nothing computed again.
    const engine::StandardAnalysis& reading = shared.AnalyseReading();
    const std::int64_t runs = shared.analysesRun();
    EXPECT_EQ(&shared.Spectrum(engine::StandardAnalysis::kHeldBlocks), &reading);
    EXPECT_EQ(shared.analysesRun(), runs);
    std::vector<double> underWeighting(engine::StandardAnalysis::kBins);
    engine::SineLevelRatios(reading, 0, underWeighting.data());

    // The same blocks under the default conventions, analysed apart: the same bits.
    engine::StandardAnalysis plain;
    plain.SetSampleRate(48000);
    for (std::int64_t b = 0; b < 19; ++b) {
        plain.AddBlock(SineBlock(3000.0, 1234.5, 48000, b).data());
    }
    plain.Analyse();
    std::vector<double> unweighted(engine::StandardAnalysis::kBins);
    engine::SineLevelRatios(plain, 0, unweighted.data());
    EXPECT_EQ(std::memcmp(underWeighting.data(), unweighted.data(), unweighted.size() * sizeof(double)), 0);

    // A block without a reading: computed on the first request, then handed out again.
    shared.AddBlock(SineBlock(3000.0, 1234.5, 48000, 19).data(), 48000);
    const engine::StandardAnalysis& first = shared.Spectrum(engine::StandardAnalysis::kHeldBlocks);
    EXPECT_EQ(shared.analysesRun(), runs + 1);
    EXPECT_EQ(&shared.Spectrum(engine::StandardAnalysis::kHeldBlocks), &first);
    EXPECT_EQ(shared.analysesRun(), runs + 1);
}

}  // namespace
}  // namespace qm::session
