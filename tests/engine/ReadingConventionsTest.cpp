// The standard readings under each band, weighting and THD+N reference, on wide samples (no
// rounding) made of parts whose levels are known: a tone's weighted level follows from the
// weighting's response at its frequency, white noise's from the response integrated over the
// band, a band's edge from where a tone of known level lies, THD+N re the whole signal from
// the fundamental's and the residual's powers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "engine/ReadingConventions.h"
#include "engine/StandardAnalysis.h"

namespace qm::engine {
namespace {

constexpr double kFullScale = 32768.0;
constexpr double kFullScalePower = kFullScale * kFullScale / 2.0;

struct Part {
    double hz;
    double dbfs;
};

double Db(double power) {
    return 10.0 * std::log10(power);
}

// One reading of both channels carrying the same sum of sines and white Gaussian noise of
// `noiseRms` (16-bit units), as wide samples.
ChannelReadings Read(std::int32_t rate, const ReadingConventions& conventions, const std::vector<Part>& parts,
                     double noiseRms = 0.0, unsigned seed = 11) {
    StandardAnalysis analysis;
    analysis.SetSampleRate(rate);
    analysis.SetConventions(conventions);
    std::mt19937_64 random(seed);
    std::normal_distribution<double> gauss(0.0, noiseRms > 0.0 ? noiseRms : 1.0);
    std::vector<double> block(kBlockSamples);
    std::int64_t n = 0;
    for (std::int32_t b = 0; b < analysis.readingBlocks(); ++b) {
        for (std::int32_t k = 0; k < kBlockFrames; ++k, ++n) {
            double x = 0.0;
            for (std::size_t i = 0; i < parts.size(); ++i) {
                x += kFullScale * std::pow(10.0, parts[i].dbfs / 20.0) *
                     std::sin(2.0 * std::numbers::pi * parts[i].hz * static_cast<double>(n) / rate + 0.4 * i);
            }
            x += noiseRms > 0.0 ? gauss(random) : 0.0;
            block[static_cast<std::size_t>(2 * k)] = x;
            block[static_cast<std::size_t>(2 * k + 1)] = x;
        }
        analysis.AddBlock(block.data());
    }
    analysis.Analyse();
    return analysis.left();
}

// A tone at each frequency of the weightings' tables, read as the noise of a reading whose
// fundamental lies above the band (42 kHz at 96000 Hz, over the 40k band): its weighted
// level is its own level plus the weighting's response there, and the weighted SNR the
// fundamental over it.
TEST(ReadingConventions, EachWeightingsResponseAtItsTablesFrequencies) {
    struct Table {
        Weighting weighting;
        std::vector<double> hz;
    };
    std::vector<double> aTable;  // IEC 61672-1: 1000 x 10^(n / 10) Hz, 31.5 Hz to 20 kHz
    for (int n = -15; n <= 13; ++n) {
        aTable.push_back(1000.0 * std::pow(10.0, n / 10.0));
    }
    const Table tables[] = {
        {Weighting::kA, aTable},
        {Weighting::kCcir468,  // ITU-R BS.468-4 Table 1
         {31.5, 63,   100,  200,  400,   800,   1000,  2000,  3150,  4000, 5000,
          6300, 7100, 8000, 9000, 10000, 12500, 14000, 16000, 20000, 31500}},
    };
    constexpr double kToneDbfs = -40.0;
    constexpr double kFundamentalDbfs = -6.0;
    for (const Table& t : tables) {
        const ReadingConventions conventions{Bandwidth::k40k, false, t.weighting,
                                             ThdnReference::kFundamental};
        for (const double hz : t.hz) {
            SCOPED_TRACE(std::string(WeightingName(t.weighting)) + " at " + std::to_string(hz) + " Hz");
            const ChannelReadings r =
                Read(96000, conventions, {{42000.0, kFundamentalDbfs}, {hz, kToneDbfs}});
            ASSERT_NEAR(r.fundamentalHz, 42000.0, 0.01);
            const double expected = kToneDbfs + WeightingGainDb(t.weighting, hz);
            EXPECT_NEAR(r.noiseDbfs, expected, 0.1);
            EXPECT_NEAR(r.snrDb, kFundamentalDbfs - expected, 0.1);
            // The unweighted residual holds the tone at its own level.
            EXPECT_NEAR(r.thdnDb, kToneDbfs - kFundamentalDbfs, 0.01);
            EXPECT_NEAR(r.weightedThdnDb, expected - kFundamentalDbfs, 0.1);
        }
    }
}

// White noise of known RMS: the weighted noise is its density per hertz times the weighting's
// power response integrated over the band (by the trapezoid rule on a 1 Hz grid here), the
// mean over independent readings.
TEST(ReadingConventions, WeightedWhiteNoiseIsItsDensityIntegratedThroughTheWeighting) {
    constexpr std::int32_t kRate = 48000;
    constexpr double kRms = 300.0;  // 16-bit units
    constexpr int kReadings = 6;
    for (const Weighting w : {Weighting::kNone, Weighting::kA, Weighting::kCcir468}) {
        for (const bool withTone : {false, true}) {
            SCOPED_TRACE(std::string(WeightingName(w)) + (withTone ? ", beside a 997 Hz tone" : ", alone"));
            double integral = 0.0;
            for (double hz = 20.0; hz < 20000.0; hz += 1.0) {
                integral += 0.5 * (WeightingPowerGain(w, hz) + WeightingPowerGain(w, hz + 1.0));
            }
            const double expected = Db(kRms * kRms / (kRate / 2.0) * integral / kFullScalePower);
            double sum = 0.0;
            for (int i = 0; i < kReadings; ++i) {
                const std::vector<Part> parts =
                    withTone ? std::vector<Part>{{997.0, -3.0}} : std::vector<Part>{};
                const ChannelReadings r = Read(
                    kRate, {Bandwidth::k20k, false, w, ThdnReference::kFundamental}, parts, kRms, 100 + i);
                ASSERT_EQ(r.hasTone(), withTone);
                sum += std::pow(10.0, r.noiseDbfs / 10.0);
                if (withTone) {
                    EXPECT_NEAR(r.snrDb, r.fundamentalDbfs - r.noiseDbfs, 1e-9);
                }
            }
            EXPECT_NEAR(10.0 * std::log10(sum / kReadings), expected, 0.1);
        }
    }
}

// A tone of known level just inside and just outside each edge of each band: read in the noise
// at its level inside, not at all outside. The fundamental lies far from the edge (1 kHz, or
// above the band for the low edges, so that its lobe does not lie at the edge).
TEST(ReadingConventions, ATonesJustInsideAndJustOutsideEachBandsEdge) {
    struct Edge {
        std::int32_t rate;
        Bandwidth bandwidth;
        bool highPass;
        double edgeHz;
        bool top;
    };
    const Edge edges[] = {
        {44100, Bandwidth::k20k, false, 20000.0, true},  {48000, Bandwidth::k20k, false, 20000.0, true},
        {48000, Bandwidth::k22k, false, 22000.0, true},  {96000, Bandwidth::k40k, false, 40000.0, true},
        {192000, Bandwidth::k80k, false, 80000.0, true}, {192000, Bandwidth::kFull, false, 86400.0, true},
        {32000, Bandwidth::k20k, false, 14400.0, true},  {48000, Bandwidth::k20k, true, 400.0, false},
        {96000, Bandwidth::k40k, true, 400.0, false},    {48000, Bandwidth::k22k, false, 22.0, false},
    };
    constexpr double kToneDbfs = -50.0;
    constexpr double kAsideHz = 12.0;  // beyond the tone's main lobe (+-8.6 Hz)
    for (const Edge& e : edges) {
        for (const bool inside : {true, false}) {
            const double hz = e.edgeHz + ((e.top == inside) ? -kAsideHz : kAsideHz);
            SCOPED_TRACE(std::string(BandwidthName(e.bandwidth)) + (e.highPass ? " high-passed" : "") +
                         " at " + std::to_string(e.rate) + " Hz, tone at " + std::to_string(hz) + " Hz");
            const double fundamentalHz = e.top ? 1000.0 : 0.4 * e.rate;
            const ChannelReadings r =
                Read(e.rate, {e.bandwidth, e.highPass, Weighting::kNone, ThdnReference::kFundamental},
                     {{fundamentalHz, -6.0}, {hz, kToneDbfs}});
            ASSERT_NEAR(r.fundamentalHz, fundamentalHz, 0.01);
            if (inside) {
                // The lobes of a 1 kHz fundamental and its harmonics (about 135 of some 17000
                // bins) count at the band's density, which holds the tone's share: +0.035 dB.
                EXPECT_NEAR(r.noiseDbfs, kToneDbfs, e.top ? 0.05 : 0.02);
            } else {
                EXPECT_LT(r.noiseDbfs, kToneDbfs - 60.0);
            }
        }
    }
}

// A harmonic just inside and just outside the band's top is read, and counts in THD and THD+N,
// or is neither; at 192000 Hz with the full band a 10 kHz tone's harmonics to the 8th are read
// (the 9th, at 90 kHz, lies above the band's 86.4 kHz).
TEST(ReadingConventions, HarmonicsInsideTheChosenBandAreReadAtEveryRate) {
    struct Case {
        std::int32_t rate;
        Bandwidth bandwidth;
        double hz;
        int order;
        bool read;
    };
    const Case cases[] = {
        {44100, Bandwidth::k20k, 9995.0, 2, true},    {44100, Bandwidth::k20k, 10005.0, 2, false},
        {48000, Bandwidth::k22k, 7330.0, 3, true},    {48000, Bandwidth::k22k, 7336.0, 3, false},
        {96000, Bandwidth::k40k, 19990.0, 2, true},   {96000, Bandwidth::k40k, 20010.0, 2, false},
        {192000, Bandwidth::k80k, 39990.0, 2, true},  {192000, Bandwidth::k80k, 40010.0, 2, false},
        {192000, Bandwidth::k20k, 10010.0, 2, false}, {192000, Bandwidth::kFull, 43190.0, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(BandwidthName(c.bandwidth)) + " at " + std::to_string(c.rate) + " Hz, H" +
                     std::to_string(c.order) + " of " + std::to_string(c.hz) + " Hz");
        const ChannelReadings r =
            Read(c.rate, {c.bandwidth, false, Weighting::kNone, ThdnReference::kFundamental},
                 {{c.hz, -6.0}, {c.order * c.hz, -66.0}});
        const double dbc = r.harmonicsDbc[static_cast<std::size_t>(c.order - 2)];
        if (c.read) {
            EXPECT_NEAR(dbc, -60.0, 0.01);
            EXPECT_NEAR(r.thdPercent, 0.1, 0.0005);
            EXPECT_NEAR(r.thdnDb, -60.0, 0.01);
        } else {
            EXPECT_TRUE(std::isnan(dbc));
            EXPECT_LT(r.thdnDb, -120.0);
        }
    }

    std::vector<Part> parts{{10000.0, -3.0}};
    for (int h = 2; h <= 9; ++h) {
        parts.push_back({h * 10000.0, -3.0 - 50.0 - 5.0 * h});
    }
    const ChannelReadings full =
        Read(192000, {Bandwidth::kFull, false, Weighting::kNone, ThdnReference::kFundamental}, parts);
    const ChannelReadings narrow = Read(192000, {}, parts);
    double harmonics = 0.0;
    for (int h = 2; h <= 8; ++h) {
        SCOPED_TRACE(h);
        EXPECT_NEAR(full.harmonicsDbc[static_cast<std::size_t>(h - 2)], -50.0 - 5.0 * h, 0.01);
        harmonics += std::pow(10.0, (-50.0 - 5.0 * h) / 10.0);
        // The default band (to 20 kHz) reads the second, on its top, alone.
        EXPECT_EQ(std::isnan(narrow.harmonicsDbc[static_cast<std::size_t>(h - 2)]), h > 2);
    }
    EXPECT_TRUE(std::isnan(full.harmonicsDbc[7]));
    EXPECT_NEAR(full.thdPercent, 100.0 * std::sqrt(harmonics), 1e-4 * 100.0 * std::sqrt(harmonics));
    EXPECT_NEAR(full.thdnDb, Db(harmonics), 0.01);  // the 9th lies outside: not in THD+N either
}

// THD+N re the whole signal: the residual over the fundamental plus the residual. At 10 %
// (a second harmonic at -20 dBc) that is 10 log10(0.01 / 1.01) = -20.043 dB, 9.950 %.
TEST(ReadingConventions, ThdnReTheWholeSignalAndReTheFundamental) {
    for (const double dbc : {-20.0, -40.0, -6.0}) {
        SCOPED_TRACE(dbc);
        const std::vector<Part> parts{{1000.0, -3.0}, {2000.0, -3.0 + dbc}};
        const ChannelReadings fundamental = Read(48000, {}, parts);
        const ChannelReadings total =
            Read(48000, {Bandwidth::k20k, false, Weighting::kNone, ThdnReference::kTotal}, parts);
        const double ratio = std::pow(10.0, dbc / 10.0);
        EXPECT_NEAR(fundamental.thdnDb, dbc, 0.001);
        EXPECT_NEAR(total.thdnDb, Db(ratio / (1.0 + ratio)), 0.001);
        EXPECT_NEAR(total.thdnPercent, 100.0 * std::sqrt(ratio / (1.0 + ratio)), 1e-4);
        EXPECT_NEAR(total.sinadDb, -total.thdnDb, 1e-12);
        // THD, SNR and ENOB do not depend on the reference.
        EXPECT_DOUBLE_EQ(total.thdPercent, fundamental.thdPercent);
        EXPECT_DOUBLE_EQ(total.snrDb, fundamental.snrDb);
        EXPECT_DOUBLE_EQ(total.enob, fundamental.enob);
    }
    const double tenPercent = Db(0.01 / 1.01) - Db(0.01);
    EXPECT_NEAR(tenPercent, -0.0432, 0.0001);
}

// THD+N with its residual weighted: each harmonic counts at the weighting's gain at its
// frequency, the unweighted THD+N beside it unchanged; with no weighting the two are one.
TEST(ReadingConventions, WeightedThdnWeighsEachHarmonicAtItsFrequency) {
    const std::vector<Part> parts{{1000.0, -6.0}, {3000.0, -46.0}, {9000.0, -56.0}};
    const double harmonics = std::pow(10.0, -4.0) + std::pow(10.0, -5.0);
    for (const Weighting w : {Weighting::kNone, Weighting::kA, Weighting::kCcir468}) {
        SCOPED_TRACE(std::string(WeightingName(w)));
        const ChannelReadings r =
            Read(48000, {Bandwidth::k20k, false, w, ThdnReference::kFundamental}, parts);
        const double weighted = std::pow(10.0, -4.0) * WeightingPowerGain(w, 3000.0) +
                                std::pow(10.0, -5.0) * WeightingPowerGain(w, 9000.0);
        EXPECT_NEAR(r.thdnDb, Db(harmonics), 0.001);
        EXPECT_NEAR(r.weightedThdnDb, Db(weighted), 0.01);
    }
}

// ENOB refers the residual to the band's share of the spectrum: the same noise reads the same
// bits in every band, the narrower band holding less of it.
TEST(ReadingConventions, EnobIsTheSameNoiseReferredToEachBandsShare) {
    constexpr double kRms = 2.0;
    const double bits = std::log2(65536.0 / std::sqrt(12.0 * kRms * kRms));
    for (const Bandwidth b : {Bandwidth::k20k, Bandwidth::k40k, Bandwidth::k80k, Bandwidth::kFull}) {
        for (const bool highPass : {false, true}) {
            SCOPED_TRACE(std::string(BandwidthName(b)) + (highPass ? " high-passed" : ""));
            const ChannelReadings r =
                Read(192000, {b, highPass, Weighting::kNone, ThdnReference::kFundamental}, {{1000.0, -1.0}},
                     kRms, 5);
            EXPECT_NEAR(r.enob, bits, 0.03);
        }
    }
}

// A band the streams' rate does not allow is read as the full band at that rate.
TEST(ReadingConventions, ABandTheRateDoesNotAllowFallsBackToTheFullBand) {
    const MeasurementBand band =
        BandInUse({Bandwidth::k40k, true, Weighting::kNone, ThdnReference::kFundamental}, 48000);
    EXPECT_DOUBLE_EQ(band.lowHz, 400.0);
    EXPECT_DOUBLE_EQ(band.highHz, 21600.0);
    EXPECT_DOUBLE_EQ(BandInUse({}, 44100).highHz, 20000.0);
    EXPECT_EQ(ParseThdnReference("total"), ThdnReference::kTotal);
    EXPECT_EQ(ParseThdnReference(ThdnReferenceName(ThdnReference::kFundamental)),
              ThdnReference::kFundamental);
    EXPECT_FALSE(ParseThdnReference("Total").has_value());
}

}  // namespace
}  // namespace qm::engine
