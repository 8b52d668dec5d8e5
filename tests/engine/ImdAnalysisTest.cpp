#include "engine/ImdAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

#include "engine/Calibration.h"
#include "engine/StandardAnalysis.h"

namespace qm::engine {
namespace {

using generator::ImdKind;
using generator::ImdTonesFor;

constexpr double kTwoPi = 2.0 * std::numbers::pi;
using Signal = std::function<double(double seconds)>;  // sample units

// The signals' clock runs 13 ppm fast against the rate, as a real generator's does: tones of
// whole hertz then share no short period with the samples, and their rounding to 16 bits
// spreads as noise instead of landing on the products (which lie on the same grid).
constexpr double kClock = 1.0 + 13e-6;

// A whole analysis cycle of both channels at `rate`, rounded to 16 bits.
void Feed(StandardAnalysis& analysis, const Signal& left, const Signal& right, std::int32_t rate,
          std::int32_t blocks = StandardAnalysis::kMaxBlocks) {
    analysis.SetSampleRate(rate);
    std::vector<std::int16_t> block(kBlockSamples);
    for (std::int32_t b = 0; b < blocks; ++b) {
        for (std::int32_t k = 0; k < kBlockFrames; ++k) {
            const double t = kClock * static_cast<double>(b * kBlockFrames + k) / rate;
            block[static_cast<std::size_t>(2 * k)] = static_cast<std::int16_t>(std::nearbyint(left(t)));
            block[static_cast<std::size_t>(2 * k + 1)] = static_cast<std::int16_t>(std::nearbyint(right(t)));
        }
        analysis.AddBlock(block.data());
    }
    analysis.Analyse();
}

double Cos(double amplitude, double hz, double phase, double t) {
    return amplitude * std::cos(kTwoPi * hz * t + phase);
}

// The high tone f2 amplitude-modulated by the low tone f1 with depth m, f1 at four times the
// carrier's amplitude: its only products are the sidebands f2 +- f1 at m / 2 each, IMD = m.
Signal Modulated(double f1, double f2, double depth, double carrier) {
    return [=](double t) {
        return Cos(4.0 * carrier, f1, 0.3, t) +
               carrier * (1.0 + depth * std::cos(kTwoPi * f1 * t + 0.3)) * std::cos(kTwoPi * f2 * t + 1.1);
    };
}

struct DepthCase {
    ImdKind kind;
    double depth;
};

class ImdModulationDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(ImdModulationDepth, ReadsTheDepthWithinTwoPercentOfIt) {
    const DepthCase c = GetParam();
    const auto tones = ImdTonesFor(c.kind, 48000);
    StandardAnalysis analysis;
    // Peak 4C + C(1 + m) just below full scale.
    const Signal signal = Modulated(tones.f1Hz, tones.f2Hz, c.depth, 6400.0);
    Feed(analysis, signal, signal, 48000);
    const ImdReadings r = ReadImd(analysis, StandardAnalysis::kLeft, tones);
    ASSERT_TRUE(r.hasReading());
    EXPECT_NEAR(r.f1Hz, kClock * tones.f1Hz, 0.01);
    EXPECT_NEAR(r.f2Hz, kClock * tones.f2Hz, 0.01);
    EXPECT_NEAR(r.imdPercent, 100.0 * c.depth, 0.02 * 100.0 * c.depth);
    EXPECT_NEAR(r.imdDb, 20.0 * std::log10(c.depth), 0.2);
    ASSERT_EQ(r.productCount, 8);
    EXPECT_NEAR(r.products[0].hz, kClock * (tones.f2Hz - tones.f1Hz), 0.01);
    EXPECT_NEAR(r.products[1].hz, kClock * (tones.f2Hz + tones.f1Hz), 0.01);
    EXPECT_NEAR(r.products[7].hz, kClock * (tones.f2Hz + 4.0 * tones.f1Hz), 0.04);
    EXPECT_NEAR(r.products[0].dbc, 20.0 * std::log10(c.depth / 2.0), 0.3);
    EXPECT_NEAR(r.products[1].dbc, 20.0 * std::log10(c.depth / 2.0), 0.3);
    EXPECT_TRUE(std::isnan(r.d2Percent));
}

INSTANTIATE_TEST_SUITE_P(Depths, ImdModulationDepth,
                         ::testing::Values(DepthCase{ImdKind::kSmpte, 1e-4}, DepthCase{ImdKind::kSmpte, 3e-4},
                                           DepthCase{ImdKind::kSmpte, 1e-3}, DepthCase{ImdKind::kSmpte, 1e-2},
                                           DepthCase{ImdKind::kSmpte, 3e-2}, DepthCase{ImdKind::kSmpte, 0.1},
                                           DepthCase{ImdKind::kDin, 1e-4}, DepthCase{ImdKind::kDin, 0.1}));

// Two equal tones with the products of known levels (dB re one tone): f2 - f1 at `d2Dbc`,
// 2 f1 - f2 and 2 f2 - f1 at `d3Dbc`.
Signal TwinTone(double f1, double f2, double amplitude, double d2Dbc, double d3Dbc) {
    const double d2 = amplitude * std::pow(10.0, d2Dbc / 20.0);
    const double d3 = amplitude * std::pow(10.0, d3Dbc / 20.0);
    return [=](double t) {
        return Cos(amplitude, f1, 0.2, t) + Cos(amplitude, f2, 2.0, t) + Cos(d2, f2 - f1, 0.7, t) +
               Cos(d3, 2.0 * f1 - f2, -1.3, t) + Cos(d3, 2.0 * f2 - f1, 2.9, t);
    };
}

class ImdTwinToneLevels : public ::testing::TestWithParam<double> {};

TEST_P(ImdTwinToneLevels, ReadsEachProductWithinHalfADb) {
    const double level = GetParam();
    for (const std::int32_t rate : {48000, 44100}) {
        SCOPED_TRACE(rate);
        const auto tones = ImdTonesFor(ImdKind::kCcif, rate);
        StandardAnalysis analysis;
        // The second-order product 5 dB above the third-order ones, both within the range.
        const double d3Dbc = level;
        const double d2Dbc = level + 5.0;
        Feed(analysis, TwinTone(tones.f1Hz, tones.f2Hz, 16000.0, d2Dbc, d3Dbc),
             TwinTone(tones.f1Hz, tones.f2Hz, 16000.0, d2Dbc - 5.0, d3Dbc), rate);
        for (const std::int32_t channel : {StandardAnalysis::kLeft, StandardAnalysis::kRight}) {
            SCOPED_TRACE(channel);
            const ImdReadings r = ReadImd(analysis, channel, tones);
            ASSERT_TRUE(r.hasReading());
            const double d2Expected = channel == StandardAnalysis::kLeft ? d2Dbc : d2Dbc - 5.0;
            ASSERT_EQ(r.productCount, 3);
            EXPECT_NEAR(r.products[0].hz, kClock * (tones.f2Hz - tones.f1Hz), 0.01);
            EXPECT_NEAR(r.products[0].dbc, d2Expected, 0.5);
            EXPECT_NEAR(r.products[1].dbc, d3Dbc, 0.5);
            EXPECT_NEAR(r.products[2].dbc, d3Dbc, 0.5);
            // The sum of the two tones' amplitudes is twice one tone's: -6.02 dB.
            EXPECT_NEAR(r.d2Db, d2Expected - 6.0206, 0.5);
            EXPECT_NEAR(r.d3Db, d3Dbc, 0.5);
            EXPECT_NEAR(r.d2Percent, 100.0 * std::pow(10.0, r.d2Db / 20.0), 1e-9);
            EXPECT_TRUE(std::isnan(r.imdPercent));
        }
    }
}

// Down to -100 dBc at 16 bits: a product of -110 dBc re a tone of -12 dBFS is 0.05 of a
// step, about 20 dB over the rounding noise of one bin in 19 blocks, which scatters its
// reading by +-0.7 dB.
INSTANTIATE_TEST_SUITE_P(Levels, ImdTwinToneLevels, ::testing::Values(-60.0, -70.0, -80.0, -90.0, -100.0));

// A memoryless non-linearity y = x + a2 x^2 + a3 x^3 (x in full scale) on the SMPTE pair
// A1 cos w1 t + A2 cos w2 t gives f2 +- f1 at a2 A1 A2 and f2 +- 2 f1 at 3/4 a3 A1^2 A2:
// IMD = sqrt((2 a2 A1)^2 + (3/2 a3 A1^2)^2).
TEST(ImdAnalysisTest, AMemorylessNonLinearityReadsItsAnalyticalProducts) {
    const auto tones = ImdTonesFor(ImdKind::kSmpte, 48000);
    const double a1 = 0.6;
    const double a2 = a1 / 4.0;
    for (const auto& [second, third] : {std::pair{1e-3, 0.0}, std::pair{0.0, 1e-3}, std::pair{3e-4, 2e-3}}) {
        const Signal signal = [&](double t) {
            const double x = Cos(a1, tones.f1Hz, 0.0, t) + Cos(a2, tones.f2Hz, 0.5, t);
            return 32768.0 * (x + second * x * x + third * x * x * x);
        };
        StandardAnalysis analysis;
        Feed(analysis, signal, signal, 48000);
        const ImdReadings r = ReadImd(analysis, StandardAnalysis::kRight, tones);
        const double expected = 100.0 * std::hypot(2.0 * second * a1, 1.5 * third * a1 * a1);
        EXPECT_NEAR(r.imdPercent, expected, 0.02 * expected) << second << " " << third;
    }
}

TEST(ImdAnalysisTest, NoReadingWithoutBothTonesOrWhereTheProductsCannotBeParted) {
    const auto smpte = ImdTonesFor(ImdKind::kSmpte, 48000);
    const Signal pair = Modulated(smpte.f1Hz, smpte.f2Hz, 1e-3, 6000.0);
    const Signal lowOnly = [&](double t) { return Cos(24000.0, smpte.f1Hz, 0.0, t); };
    StandardAnalysis analysis;
    Feed(analysis, pair, lowOnly, 48000);
    EXPECT_TRUE(ReadImd(analysis, StandardAnalysis::kLeft, smpte).hasReading());
    EXPECT_FALSE(ReadImd(analysis, StandardAnalysis::kRight, smpte).hasReading());
    // Three blocks: the lobes are wider than the 60 Hz between the products.
    Feed(analysis, pair, pair, 48000, 3);
    const ImdReadings few = ReadImd(analysis, StandardAnalysis::kLeft, smpte);
    EXPECT_FALSE(few.hasReading());
    EXPECT_TRUE(std::isnan(few.imdPercent));
    // At 16000 Hz, DIN's f2 + 4 f1 = 9000 Hz lies above 0.45 x the rate.
    const auto din = ImdTonesFor(ImdKind::kDin, 16000);
    const Signal dinPair = Modulated(din.f1Hz, din.f2Hz, 1e-3, 6000.0);
    Feed(analysis, dinPair, dinPair, 16000);
    EXPECT_FALSE(ReadImd(analysis, StandardAnalysis::kLeft, din).hasReading());
    // Nothing analysed at all.
    StandardAnalysis empty;
    EXPECT_FALSE(ReadImd(empty, StandardAnalysis::kLeft, smpte).hasReading());
}

TEST(ImdAnalysisTest, TonesAFewHertzOffTheirNominalFrequenciesAreFound) {
    const auto nominal = ImdTonesFor(ImdKind::kSmpte, 44100);
    const Signal signal = Modulated(60.2, 7013.0, 1e-2, 6000.0);
    StandardAnalysis analysis;
    Feed(analysis, signal, signal, 44100);
    const ImdReadings r = ReadImd(analysis, StandardAnalysis::kLeft, nominal);
    EXPECT_NEAR(r.f1Hz, kClock * 60.2, 0.01);
    EXPECT_NEAR(r.f2Hz, kClock * 7013.0, 0.01);
    EXPECT_NEAR(r.imdPercent, 1.0, 0.02);
}

// A -6.02 dBFS sine on an input whose full-scale sine is 2 V RMS reads 1.000 V, 0.00 dBV and
// +2.22 dBu; across 8 ohms, 0.125 W.
TEST(CalibrationTest, AHalfScaleSineOnATwoVoltInputReadsOneVolt) {
    StandardAnalysis analysis;
    const Signal sine = [](double t) { return Cos(32768.0 * std::pow(10.0, -6.02 / 20.0), 997.0, 0.4, t); };
    Feed(analysis, sine, sine, 48000);
    const CalibratedLevel level = CalibrateLevel(analysis.left().fundamentalDbfs, 2.0, 8.0);
    EXPECT_NEAR(20.0 * std::log10(level.vrms / 1.0), 0.0, 0.01);
    EXPECT_NEAR(level.dbv, 0.0, 0.01);
    EXPECT_NEAR(level.dbu, 2.2185, 0.01);
    EXPECT_NEAR(level.powerW, 0.125, 0.125 * 0.0023);  // 0.01 dB
}

TEST(CalibrationTest, AVoltmeterReadingGivesTheFullScaleVoltsBack) {
    // Typed reading at the captured level, then that level read back as the same volts.
    for (const double dbfs : {-40.0, -12.5, -0.1}) {
        const double fullScale = FullScaleFromReading(0.775, dbfs);
        EXPECT_NEAR(CalibrateLevel(dbfs, fullScale, 0.0).vrms, 0.775, 1e-12);
        EXPECT_NEAR(CalibrateLevel(dbfs, fullScale, 0.0).dbu, 20.0 * std::log10(0.775 / 0.7746), 1e-9);
    }
}

TEST(CalibrationTest, WithoutCalibrationOrLoadThereIsNoReading) {
    EXPECT_TRUE(std::isnan(CalibrateLevel(-6.0, 0.0, 8.0).vrms));
    EXPECT_TRUE(std::isnan(CalibrateLevel(-6.0, -1.0, 8.0).dbv));
    EXPECT_TRUE(std::isnan(CalibrateLevel(kNoReading, 2.0, 8.0).dbu));
    EXPECT_TRUE(std::isnan(CalibrateLevel(-6.0, std::numeric_limits<double>::infinity(), 8.0).vrms));
    const CalibratedLevel noLoad = CalibrateLevel(-6.0, 2.0, 0.0);
    EXPECT_FALSE(std::isnan(noLoad.vrms));
    EXPECT_TRUE(std::isnan(noLoad.powerW));
    EXPECT_TRUE(std::isnan(CalibrateLevel(-6.0, 2.0, kNoReading).powerW));
    EXPECT_TRUE(std::isnan(FullScaleFromReading(0.0, -6.0)));
    EXPECT_TRUE(std::isnan(FullScaleFromReading(-1.0, -6.0)));
    EXPECT_TRUE(std::isnan(FullScaleFromReading(1.0, kNoReading)));
}

}  // namespace
}  // namespace qm::engine
