#include "engine/MeterBinGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

#include "engine/MeterEngine.h"
#include "engine/PlainMeterControls.h"
#include "generator/ToneGenerator.h"

namespace qm::engine {
namespace {

TEST(MeterBinGridTest, NearestEvenBinOfTheBlock) {
    EXPECT_EQ(MeterBinStep(48000), 23.4375);
    EXPECT_EQ(NearestMeterBinFrequency(1000.0, 48000), 1007.8125);  // 42.67 steps: 43
    EXPECT_EQ(NearestMeterBinFrequency(1007.8125, 48000), 1007.8125);
    EXPECT_EQ(NearestMeterBinFrequency(1000.0, 44100), 46.0 * 44100.0 / 2048.0);  // 46.44 steps
    EXPECT_EQ(NearestMeterBinFrequency(1000.0, 192000), 11.0 * 93.75);            // 10.67 steps
    // Never the direct level, never the Nyquist frequency.
    EXPECT_EQ(NearestMeterBinFrequency(20.0, 192000), 93.75);
    EXPECT_EQ(NearestMeterBinFrequency(0.0, 48000), 23.4375);
    EXPECT_EQ(NearestMeterBinFrequency(24000.0, 48000), 1023.0 * 23.4375);
}

// A pure tone of `hz` (both channels, unrounded) through the engine for a whole cycle: the THD
// the meter publishes is its leakage alone, which the estimate from a block's own spectrum must
// give (the leakage of each block depends on the tone's phase there; the estimate is that of
// the cycle).
class MeterBinLeakageTest : public ::testing::TestWithParam<std::pair<std::int32_t, double>> {
  protected:
    void Feed(std::int32_t rate, double hz) {
        generator.sampleRate = rate;
        engine.SetupFilter(25, rate / 2 - 100, rate);
        controls.SetChkAutoChecked(true);
        WideBlock in{};
        WideBlock out{};
        // Until a whole cycle of this tone has been published.
        for (std::int64_t block = 0; block < kCycleBlocks || engine.blockCounter() != kCycleBlocks - 1;
             ++block) {
            for (std::int32_t k = 0; k < kBlockFrames; ++k) {
                const double n = static_cast<double>(block * kBlockFrames + k);
                const double v = 20000.0 * std::cos(2.0 * std::numbers::pi * hz * n / rate + 0.3);
                in[static_cast<std::size_t>(2 * k)] = v;
                in[static_cast<std::size_t>(2 * k + 1)] = v;
            }
            engine.ProcessBlock(in, out);
        }
    }
    // The THD box.
    double Thd() const { return std::strtod(std::string(controls.lblThdCaption()).c_str(), nullptr); }

    PlainMeterControls controls;
    generator::ToneGenerator generator;
    MeterEngine engine{controls, generator};
};

TEST_P(MeterBinLeakageTest, EstimateMatchesWhatTheMeterReadsAndVanishesOnTheGrid) {
    const auto [rate, hz] = GetParam();
    Feed(rate, hz);
    ASSERT_TRUE(engine.locked());
    const double steps = hz / MeterBinStep(rate);
    const double offset = std::fabs(steps - std::nearbyint(steps));
    MeterBinLeakage off = EstimateMeterBinLeakage(engine.magnitude(), engine.peakBin(), engine.bandLimit());
    EXPECT_NEAR(off.offsetBins, offset, 0.01);
    const double read = Thd();
    EXPECT_GT(read, 10.0 * kMeterBinLeakageNotePercent);
    EXPECT_NEAR(off.thdPercent, read, 0.05 * read) << "the meter reads " << read << " %";

    Feed(rate, NearestMeterBinFrequency(hz, rate));
    ASSERT_TRUE(engine.locked());
    const MeterBinLeakage on =
        EstimateMeterBinLeakage(engine.magnitude(), engine.peakBin(), engine.bandLimit());
    EXPECT_LT(on.offsetBins, 1e-6);
    EXPECT_LT(on.thdPercent, 1e-4);
    EXPECT_LT(Thd(), 1e-4);
}

INSTANTIATE_TEST_SUITE_P(RatesAndTones, MeterBinLeakageTest,
                         ::testing::Values(std::pair{48000, 1000.0}, std::pair{44100, 1000.0},
                                           std::pair{48000, 440.0}, std::pair{48000, 7000.0},
                                           std::pair{96000, 997.0}, std::pair{176400, 3000.0},
                                           std::pair{192000, 1000.0}, std::pair{192000, 5010.0}));

}  // namespace
}  // namespace qm::engine
