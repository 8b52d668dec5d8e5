// The reference analyser itself: its transform against the transform's definition, its fit
// against signals whose parts are known exactly, and the spread of its estimates in white
// noise against the statistics its intervals are derived from.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "support/ReferenceAnalyser.h"

namespace {

using qm::test::ExpectedReadings;
using qm::test::ReferenceReadings;

constexpr long double kTwoPi = 2.0L * std::numbers::pi_v<long double>;

std::vector<double> Gaussian(std::size_t n, double sigma, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::normal_distribution<double> gauss(0.0, sigma);
    std::vector<double> out(n);
    for (double& x : out) {
        x = gauss(random);
    }
    return out;
}

// A tone of `amplitude` (peak) and harmonics given as (order, amplitude), added to `samples`.
void AddTone(std::vector<double>& samples, double rate, double hz,
             const std::vector<std::pair<int, double>>& parts) {
    for (std::size_t n = 0; n < samples.size(); ++n) {
        long double x = 0.0L;
        for (const auto& [order, amplitude] : parts) {
            const long double cycles = static_cast<long double>(hz) * order * n / rate + 0.1L * order;
            x += amplitude * std::cos(kTwoPi * (cycles - std::floor(cycles)));
        }
        samples[n] += static_cast<double>(x);
    }
}

TEST(ReferenceAnalyserTest, TransformIsTheDefinitionAtEveryLengthOfASpan) {
    for (const int blocks : {18, 19, 35, 38}) {
        SCOPED_TRACE(blocks);
        const std::vector<double> x = Gaussian(static_cast<std::size_t>(blocks) * 2048, 1.0, 7);
        const std::vector<std::array<double, 2>> bins = qm::test::ReferenceTransform(x);
        const auto n = static_cast<std::int64_t>(x.size());
        ASSERT_EQ(static_cast<std::int64_t>(bins.size()), n / 2 + 1);
        for (const std::int64_t k :
             {std::int64_t{0}, std::int64_t{1}, std::int64_t{777}, n / 3, n / 2 - 1, n / 2}) {
            std::complex<long double> sum = 0.0L;
            for (std::int64_t i = 0; i < n; ++i) {
                const long double angle = -kTwoPi * static_cast<long double>((i * k) % n) / n;
                sum += static_cast<long double>(x[static_cast<std::size_t>(i)]) *
                       std::complex<long double>(std::cos(angle), std::sin(angle));
            }
            EXPECT_NEAR(bins[static_cast<std::size_t>(k)][0], static_cast<double>(sum.real()), 1e-9) << k;
            EXPECT_NEAR(bins[static_cast<std::size_t>(k)][1], static_cast<double>(sum.imag()), 1e-9) << k;
        }
    }
}

TEST(ReferenceAnalyserTest, FitRecoversKnownPartsAndLeavesNothingMeasuredNull) {
    struct Row {
        double rate;
        double hz;
        int blocks;
    };
    for (const Row row : {Row{48000, 997.0, 19}, Row{96000, 15000.0, 38}, Row{44100, 20.0, 19}}) {
        SCOPED_TRACE(row.hz);
        std::vector<double> x(static_cast<std::size_t>(row.blocks) * 2048, 0.0);
        // -6.0206 dBFS fundamental, H2 at -80 dBc, H3 at -120 dBc, DC 0.01.
        AddTone(x, row.rate, row.hz, {{1, 0.5}, {2, 0.5e-4}, {3, 0.5e-6}});
        for (double& v : x) {
            v += 0.01;
        }
        const ExpectedReadings r = ReferenceReadings(x, row.rate, row.hz);
        EXPECT_NEAR(r.fundamentalDbfs.value, 20.0 * std::log10(0.5), 1e-9);
        const bool h2InBand = 2 * row.hz <= qm::test::BandTopHz(row.rate);
        EXPECT_EQ(r.harmonicsDbc[0].measured, h2InBand);
        if (h2InBand) {
            EXPECT_NEAR(r.harmonicsDbc[0].value, -80.0, 1e-6);
            EXPECT_NEAR(r.harmonicsDbc[1].value, -120.0, 1e-4);
            EXPECT_NEAR(r.thdPercent.value, 100.0 * std::hypot(1e-4, 1e-6), 1e-9);
            EXPECT_NEAR(r.thdnPercent.value, r.thdPercent.value, 1e-9);  // no noise
        } else {
            EXPECT_FALSE(r.thdPercent.measured) << "no harmonic in the band: no THD";
        }
        EXPECT_LT(r.noiseDbfs.value, -250.0) << "double rounding only";
    }
    const ExpectedReadings silence = ReferenceReadings(std::vector<double>(38912, 0.0), 48000, 0.0);
    EXPECT_FALSE(silence.noiseDbfs.measured);
    EXPECT_FALSE(silence.fundamentalHz.measured);
}

// Over many seeds, each estimate's deviation from the truth in units of the spread that the
// reference's statistics give it: a mean near 0 and a spread near 1 show the derivation
// right (the intervals are z = 5 of the wider spread of the program's window on top).
TEST(ReferenceAnalyserTest, EstimatesSpreadAsTheirStatisticsSay) {
    constexpr int kSeeds = 40;
    constexpr double kRate = 48000.0;
    constexpr std::size_t kSamples = 19 * 2048;
    const double sigma = 1e-4;  // per sample: -77 dBFS over the whole band
    const double amplitude = 1e-2;
    const double bandFraction = (qm::test::BandTopHz(kRate) - qm::test::kBandLowHz) / (kRate / 2.0);
    const double trueNoise = 2.0 * sigma * sigma * bandFraction;  // re a full-scale sine
    double noiseSum = 0.0;
    double noiseSquares = 0.0;
    double toneSum = 0.0;
    double toneSquares = 0.0;
    for (int seed = 0; seed < kSeeds; ++seed) {
        std::vector<double> x = Gaussian(kSamples, sigma, 100 + static_cast<std::uint64_t>(seed));
        AddTone(x, kRate, 1234.5, {{1, amplitude}});
        const ExpectedReadings r = ReferenceReadings(x, kRate, 1234.5);
        // The noise: chi-square of 2K degrees of freedom, a spread of 1/sqrt(K) of itself.
        const double noise = std::pow(10.0, r.noiseDbfs.value / 10.0);
        const double z = (noise - trueNoise) / (trueNoise / std::sqrt(r.bandBins));
        noiseSum += z;
        noiseSquares += z * z;
        // The tone's power: its cross term with the noise at its frequency spreads by
        // sqrt(2 P u), u the noise of one bin (4 sigma^2 / N re a full-scale sine).
        const double p = std::pow(10.0, r.fundamentalDbfs.value / 10.0);
        const double trueP = amplitude * amplitude;
        const double u = 4.0 * sigma * sigma / kSamples;
        const double zt = (p - trueP) / std::sqrt(2.0 * trueP * u);
        toneSum += zt;
        toneSquares += zt * zt;
    }
    const auto check = [](double sum, double squares, const char* what) {
        const double mean = sum / kSeeds;
        const double spread = std::sqrt(squares / kSeeds - mean * mean);
        // With 40 draws the mean's own spread is 1/sqrt(40) = 0.16 and the spread's about 0.11.
        EXPECT_LT(std::fabs(mean), 0.6) << what;
        EXPECT_GT(spread, 0.6) << what;
        EXPECT_LT(spread, 1.4) << what;
    };
    check(noiseSum, noiseSquares, "noise");
    check(toneSum, toneSquares, "tone");
}

}  // namespace
