// The standard readings at the edges: faster rates and wide samples down to their floors, a
// harmonic on the band's top, and a band that holds no harmonic, against the reference.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/StandardAnalysis.h"

#include "StandardAnalysisReference.h"

namespace qm::engine {
namespace {

using test::BandHigh;
using test::Blocks;
using test::Enob;
using test::ExpectReadings;
using test::kFullScale;
using test::SampleAt;
using test::Signal;

// Faster rates keep a reading's span in seconds, so its bins stay as fine as at 48000 Hz;
// samples of a 24-bit stream (fractions of a 16-bit step) reach the 24-bit floor: a -140 dBc
// harmonic of a -1 dBFS tone over noise of a 24-bit step reads within 1 dB.
TEST(StandardAnalysisTest, FasterRatesKeepTheSpanAndWideSamplesReachTheirFloor) {
    struct RateCase {
        int rate;
        int blocks;
        int points;
    };
    for (const RateCase c :
         {RateCase{44100, 19, 40960}, RateCase{48000, 19, 40960}, RateCase{88200, 35, 81920},
          RateCase{96000, 38, 81920}, RateCase{176400, 70, 163840}, RateCase{192000, 76, 163840}}) {
        SCOPED_TRACE(c.rate);
        StandardAnalysis analysis;
        analysis.SetSampleRate(c.rate);
        EXPECT_EQ(analysis.readingBlocks(), c.blocks);
        EXPECT_EQ(analysis.transformPoints(), c.points);
        EXPECT_NEAR(analysis.binHz(), c.rate / static_cast<double>(c.points), 1e-12);
        EXPECT_LE(analysis.binHz(), 1.2);

        // The tone and its harmonic in 24-bit steps, with white noise of one 24-bit step.
        const Signal tone{1000.3, -1.0, {{3, -140.0}, {2, -120.0}}, 1.0 / 256.0};
        std::mt19937_64 noise(11);
        std::vector<double> block(kBlockSamples);
        std::int64_t n = 0;
        for (int b = 0; b < c.blocks + 2; ++b) {
            for (int k = 0; k < kBlockFrames; ++k, ++n) {
                const double x = std::nearbyint(SampleAt(tone, n, c.rate, noise) * 256.0) / 256.0;
                block[static_cast<std::size_t>(2 * k)] = x;
                block[static_cast<std::size_t>(2 * k + 1)] = x;
            }
            analysis.AddBlock(block.data());
        }
        analysis.Analyse();
        const ChannelReadings& r = analysis.left();
        EXPECT_NEAR(r.fundamentalHz, 1000.3, 0.001);
        EXPECT_NEAR(r.fundamentalDbfs, -1.0, 0.01);
        EXPECT_NEAR(r.harmonicsDbc[0], -120.0, 0.2);
        EXPECT_NEAR(r.harmonicsDbc[1], -140.0, 1.0);
        EXPECT_LT(r.noiseDbfs, -130.0);
    }
    StandardAnalysis analysis;
    EXPECT_THROW(analysis.SetSampleRate(384000), std::invalid_argument);
}

// Wide samples at their floors, where the noise lies 120 to 160 dB below the fundamental:
// a tone rounded to 24 bits with TPDF dither of one step either way (rounding and dither give
// a quarter of a step squared), or on float samples with white noise of a known RMS. No
// harmonic: THD+N, SINAD and SNR all follow from the noise's share of the band alone. The
// tolerance is that of a band's worth of noise bins read under the window (0.15 dB).
TEST(StandardAnalysisTest, WideSamplesReadTheirNoiseFloorBesideALoudTone) {
    struct FloorCase {
        const char* name;
        int rate;
        double hz;
        double dbfs;
        bool float32;        // else 24-bit steps of 1/256 LSB with TPDF dither
        double noiseRmsLsb;  // white noise added before the rounding to float
    };
    const FloorCase cases[] = {
        {"24-bit, 96 kHz, 1 kHz", 96000, 1000.0, -12.5, false, 0.0},
        {"24-bit, 96 kHz, 100 Hz", 96000, 100.0, -12.5, false, 0.0},
        {"24-bit, 96 kHz, 10 kHz", 96000, 10000.0, -12.5, false, 0.0},
        {"24-bit, 48 kHz, 997 Hz", 48000, 997.0, -1.0, false, 0.0},
        {"24-bit, 192 kHz, 1 kHz", 192000, 1000.0, -12.5, false, 0.0},
        {"float, 48 kHz, 997 Hz", 48000, 997.0, -1.0, true, 0.0116},
        {"float, 44.1 kHz, 100 Hz", 44100, 100.0, -3.0, true, 0.003},
    };
    for (const FloorCase& c : cases) {
        SCOPED_TRACE(c.name);
        StandardAnalysis analysis;
        analysis.SetSampleRate(c.rate);
        std::mt19937_64 random(29);
        std::uniform_real_distribution<double> uniform(-0.5, 0.5);
        std::normal_distribution<double> gauss(0.0, c.noiseRmsLsb);
        const double amplitude = kFullScale * std::pow(10.0, c.dbfs / 20.0);
        std::vector<double> block(kBlockSamples);
        std::int64_t n = 0;
        double errorSquares = 0.0;  // of every sample less its sine: the noise, white
        for (int b = 0; b < analysis.readingBlocks(); ++b) {
            for (int k = 0; k < kBlockFrames; ++k, ++n) {
                const double x = amplitude * std::sin(2.0 * std::numbers::pi * c.hz * n / c.rate + 0.4);
                double sample = 0.0;
                if (c.float32) {
                    sample = static_cast<float>((x + gauss(random)) / kFullScale) * kFullScale;
                } else {
                    const double dither = uniform(random) + uniform(random);  // steps
                    sample = std::nearbyint(x * 256.0 + dither) / 256.0;
                }
                block[static_cast<std::size_t>(2 * k)] = block[static_cast<std::size_t>(2 * k + 1)] = sample;
                errorSquares += (sample - x) * (sample - x);
            }
            analysis.AddBlock(block.data());
        }
        analysis.Analyse();
        const ChannelReadings& r = analysis.left();
        const double perSample = errorSquares / static_cast<double>(n);                   // LSB^2
        const double bandNoise = perSample * (BandHigh(c.rate) - 20.0) / (c.rate / 2.0);  // LSB^2
        const double fundamental = amplitude * amplitude / 2.0;
        const double thdnDb = 10.0 * std::log10(bandNoise / fundamental);
        ASSERT_TRUE(r.hasTone());
        EXPECT_NEAR(r.fundamentalDbfs, c.dbfs, 0.01);
        EXPECT_NEAR(r.noiseDbfs, 10.0 * std::log10(bandNoise / (kFullScale * kFullScale / 2.0)), 0.15);
        EXPECT_NEAR(r.snrDb, -thdnDb, 0.15);
        EXPECT_NEAR(r.thdnDb, thdnDb, 0.15);
        EXPECT_NEAR(r.sinadDb, -thdnDb, 0.15);
        EXPECT_NEAR(r.enob, Enob(bandNoise, c.rate), 0.03);
        if (!c.float32) {
            // A quarter step squared: 0.79 bits short of 24, at every rate.
            EXPECT_NEAR(r.enob, 24.0 - std::log2(std::sqrt(3.0)), 0.03);
        }
    }
}

// A harmonic on the band's top counts in every reading, though its refined frequency falls
// either side of the top from one reading to the next; one clearly above it counts in none.
TEST(StandardAnalysisTest, AHarmonicOnTheBandsTopCountsInEveryReading) {
    struct TopCase {
        int rate;
        double hz;
        int order;
        bool counted;
    };
    for (const TopCase c : {TopCase{48000, 10000.0, 2, true}, TopCase{44100, 20000.0 / 3.0, 3, true},
                            TopCase{96000, 5000.0, 4, true}, TopCase{48000, 10002.0, 2, false}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, tone at " + std::to_string(c.hz));
        StandardAnalysis analysis;
        analysis.SetSampleRate(c.rate);
        const Signal tone{c.hz, -3.0, {{c.order, -60.0}}, 0.7};
        const int blocks = analysis.readingBlocks();
        constexpr int kReadings = 12;
        const std::vector<std::int16_t> samples = Blocks(tone, tone, c.rate, blocks + kReadings * 3);
        for (int b = 0; b < blocks + kReadings * 3; ++b) {
            analysis.AddBlock(samples.data() + static_cast<std::size_t>(b) * kBlockSamples);
            if (b >= blocks && b % 3 == 0) {
                analysis.Analyse();
                const ChannelReadings& r = analysis.left();
                const double dbc = r.harmonicsDbc[static_cast<std::size_t>(c.order - 2)];
                if (c.counted) {
                    EXPECT_NEAR(r.thdPercent, 0.1, 0.002) << "block " << b;
                    EXPECT_NEAR(dbc, -60.0, 0.2) << "block " << b;
                    // In THD+N too: the harmonic over the noise of 16-bit samples.
                    EXPECT_NEAR(r.thdnDb, -60.0, 0.1) << "block " << b;
                } else {
                    EXPECT_TRUE(std::isnan(dbc)) << "block " << b;
                    EXPECT_LT(r.thdnDb, -80.0) << "block " << b;
                }
            }
        }
    }
}

// With no harmonic in the band (a 15 kHz tone at 96000 Hz: the second at 30 kHz) there is no
// THD to read, which is no THD of 0 %; the other readings stand.
TEST(StandardAnalysisTest, NoHarmonicInTheBandIsNoThd) {
    for (const int rate : {96000, 48000}) {
        SCOPED_TRACE(rate);
        StandardAnalysis analysis;
        analysis.SetSampleRate(rate);
        const Signal tone{15000.0, -6.0, {{2, -60.0}}, 0.7};
        const std::vector<std::int16_t> samples = Blocks(tone, tone, rate, analysis.readingBlocks());
        for (int b = 0; b < analysis.readingBlocks(); ++b) {
            analysis.AddBlock(samples.data() + static_cast<std::size_t>(b) * kBlockSamples);
        }
        analysis.Analyse();
        const ChannelReadings& r = analysis.left();
        EXPECT_NEAR(r.fundamentalHz, 15000.0, 0.01);
        EXPECT_TRUE(std::isnan(r.thdPercent));
        for (const double dbc : r.harmonicsDbc) {
            EXPECT_TRUE(std::isnan(dbc));
        }
        ExpectReadings(r, Signal{15000.0, -6.0, {}, 0.7}, rate, "the rest");
        EXPECT_FALSE(r.multitone);
    }
}

}  // namespace
}  // namespace qm::engine
