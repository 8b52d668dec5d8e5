// The standard readings against a reference written from their definitions: signals made of
// known parts (a tone, harmonics at known levels, white noise of known RMS, 16-bit rounding),
// whose readings follow from those parts alone, held to the accuracy each reading promises.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/StandardAnalysis.h"
#include "engine/StandardReadingsFeed.h"

namespace qm::engine {
namespace {

constexpr double kFullScale = 32768.0;  // peak of a 0 dBFS sine
constexpr int kCycle = 19;

struct Harmonic {
    int order = 2;
    double dbc = -60.0;
};

// One channel's signal: a sine, its harmonics below half the rate and white Gaussian noise,
// rounded to 16 bits.
// The rounding adds its own white noise of 1/12 LSB^2 once the signal carries some noise.
struct Signal {
    double hz = 0.0;  // 0: no tone
    double dbfs = -6.0;
    std::vector<Harmonic> harmonics;
    double noiseRms = 0.5;  // LSB, before rounding
    double phase = 0.3;     // radians
    double dc = 0.0;        // LSB, a constant offset
};

// The sample n of the signal (before rounding), and its Gaussian noise from `noise`.
double SampleAt(const Signal& s, std::int64_t n, int rate, std::mt19937_64& random) {
    std::normal_distribution<double> gauss(0.0, 1.0);
    double value = 0.0;
    if (s.hz > 0.0) {
        const double amplitude = kFullScale * std::pow(10.0, s.dbfs / 20.0);
        const double t = static_cast<double>(n) / rate;
        value = amplitude * std::sin(2.0 * std::numbers::pi * s.hz * t + s.phase);
        for (const Harmonic& h : s.harmonics) {
            if (h.order * s.hz >= rate / 2.0) {
                continue;  // a converter's filter keeps what lies above half the rate out
            }
            value += amplitude * std::pow(10.0, h.dbc / 20.0) *
                     std::sin(2.0 * std::numbers::pi * h.order * s.hz * t + 0.7 * h.order);
        }
    }
    return value + s.dc + s.noiseRms * gauss(random);
}

std::vector<std::int16_t> Blocks(const Signal& left, const Signal& right, int rate, int blocks,
                                 unsigned seed = 7) {
    std::mt19937_64 leftNoise(seed);
    std::mt19937_64 rightNoise(seed + 1000);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(blocks) * kBlockSamples);
    for (std::int64_t n = 0; n < static_cast<std::int64_t>(blocks) * kBlockFrames; ++n) {
        const double l = SampleAt(left, n, rate, leftNoise);
        const double r = SampleAt(right, n, rate, rightNoise);
        samples[static_cast<std::size_t>(2 * n)] =
            static_cast<std::int16_t>(std::clamp(std::nearbyint(l), -32768.0, 32767.0));
        samples[static_cast<std::size_t>(2 * n + 1)] =
            static_cast<std::int16_t>(std::clamp(std::nearbyint(r), -32768.0, 32767.0));
    }
    return samples;
}

// The readings that follow from the definitions, for a signal of known parts.
struct Expected {
    double hz = 0.0;
    double dbfs = 0.0;
    std::vector<std::optional<double>> harmonicsDbc;  // orders 2..9, nullopt outside the band
    std::vector<double> harmonicMarginDb;             // over the noise in 25 Hz around each
    double thdPercent = 0.0;
    double noiseDbfs = 0.0;
    double thdnDb = 0.0;
    double sinadDb = 0.0;
    double snrDb = 0.0;
    double enob = 0.0;
};

double BandHigh(int rate) {
    return std::min(20000.0, 0.45 * rate);
}

// The bits of an ideal quantizer of full scale +-32768 whose noise (a step q squared over 12,
// white up to half the rate) puts `bandPower` (LSB^2) into the band.
double Enob(double bandPower, int rate) {
    const double stepSquared = 12.0 * bandPower * (rate / 2.0) / (BandHigh(rate) - 20.0);
    return std::log2(65536.0 / std::sqrt(stepSquared));
}

Expected Reference(const Signal& s, int rate) {
    Expected e;
    const double fullScalePower = kFullScale * kFullScale / 2.0;
    // White noise spreads evenly from 0 Hz to half the rate; the band holds its share.
    const double noisePower = s.noiseRms * s.noiseRms + 1.0 / 12.0;  // LSB^2, rounding included
    const double perHz = noisePower / (rate / 2.0);
    const double bandNoise = perHz * (BandHigh(rate) - 20.0);
    const double fundamental = fullScalePower * std::pow(10.0, s.dbfs / 10.0);
    e.hz = s.hz;
    e.dbfs = s.dbfs;
    double harmonicPower = 0.0;
    for (int order = 2; order <= 9; ++order) {
        std::optional<double> dbc;
        double margin = 0.0;
        if (order * s.hz <= BandHigh(rate)) {
            double power = 0.0;
            for (const Harmonic& h : s.harmonics) {
                if (h.order == order) {
                    power += fundamental * std::pow(10.0, h.dbc / 10.0);
                }
            }
            harmonicPower += power;
            if (power > 0.0) {
                dbc = 10.0 * std::log10(power / fundamental);
                margin = 10.0 * std::log10(power / (perHz * 25.0));
            }
        }
        e.harmonicsDbc.push_back(dbc);
        e.harmonicMarginDb.push_back(margin);
    }
    e.thdPercent = 100.0 * std::sqrt(harmonicPower / fundamental);
    e.noiseDbfs = 10.0 * std::log10(bandNoise / fullScalePower);
    const double residual = bandNoise + harmonicPower;
    e.thdnDb = 10.0 * std::log10(residual / fundamental);
    e.sinadDb = 10.0 * std::log10(fundamental / residual);
    e.snrDb = 10.0 * std::log10(fundamental / bandNoise);
    e.enob = Enob(residual, rate);
    return e;
}

void ExpectReadings(const ChannelReadings& got, const Signal& s, int rate, const std::string& where) {
    SCOPED_TRACE(where);
    const Expected e = Reference(s, rate);
    ASSERT_TRUE(got.hasTone());
    EXPECT_NEAR(got.fundamentalHz, e.hz, std::max(0.01, 1e-5 * e.hz));
    EXPECT_NEAR(got.fundamentalDbfs, e.dbfs, 0.02);
    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE("harmonic " + std::to_string(i + 2));
        if (!e.harmonicsDbc[i]) {
            if (i + 2 > 0 && (i + 2) * s.hz > BandHigh(rate)) {
                EXPECT_TRUE(std::isnan(got.harmonicsDbc[i]));
            }
            continue;
        }
        const double margin = e.harmonicMarginDb[i];
        if (margin >= 35.0) {
            EXPECT_NEAR(got.harmonicsDbc[i], *e.harmonicsDbc[i], 0.2);
        } else if (margin >= 20.0) {
            EXPECT_NEAR(got.harmonicsDbc[i], *e.harmonicsDbc[i], 1.0);
        }
    }
    EXPECT_NEAR(got.noiseDbfs, e.noiseDbfs, 0.3);
    EXPECT_NEAR(got.thdnDb, e.thdnDb, 0.3);
    EXPECT_NEAR(20.0 * std::log10(got.thdnPercent / 100.0), e.thdnDb, 0.3);
    EXPECT_NEAR(got.sinadDb, e.sinadDb, 0.3);
    EXPECT_NEAR(got.snrDb, e.snrDb, 0.3);
    EXPECT_NEAR(got.enob, e.enob, 0.05);
    // THD is held to 2 % of its value where the harmonics stand clear of the noise.
    bool clear = !s.harmonics.empty();
    for (std::size_t i = 0; i < 8; ++i) {
        clear = clear && (!e.harmonicsDbc[i] || e.harmonicMarginDb[i] >= 35.0);
    }
    if (clear && e.thdPercent > 0.0) {
        EXPECT_NEAR(got.thdPercent, e.thdPercent, 0.02 * e.thdPercent);
    }
    EXPECT_TRUE(got.settled);
}

struct Case {
    const char* name;
    int rate;
    Signal left;
    Signal right;
};

// Bin centres of a cycle of 19 blocks (rate / 38912 Hz) and of one block (rate / 2048 Hz),
// points half-way between, and the ends of the supported range.
const Case kCases[] = {
    {"1 kHz with -60 and -80 dBc, 48 kHz",
     48000,
     {1000.0, -1.0, {{2, -60.0}, {3, -80.0}}, 0.5},
     {1000.0, -20.0, {}, 3.0}},
    {"between cycle bins, harmonics to -100 dBc",
     48000,
     {1000.5 * 48000.0 / 38912.0, -0.5, {{2, -70.0}, {3, -90.0}, {5, -100.0}}, 0.5},
     {(800.0 + 0.5) * 48000.0 / 38912.0, -3.0, {{2, -65.0}, {4, -85.0}}, 1.0}},
    {"on a block bin and between block bins",
     48000,
     {43.0 * 48000.0 / 2048.0, -6.0, {{2, -75.0}}, 0.5},
     {43.5 * 48000.0 / 2048.0, -6.0, {{3, -75.0}}, 0.5}},
    {"50 Hz and 0.45 x rate, 48 kHz",
     48000,
     {50.0, -2.0, {{2, -80.0}, {9, -90.0}}, 0.5},
     {0.45 * 48000.0, -2.0, {}, 0.5}},
    {"loud noise, 48 kHz", 48000, {3000.0, -10.0, {{2, -50.0}}, 30.0}, {7777.7, -40.0, {}, 10.0}},
    {"1 kHz, 44.1 kHz",
     44100,
     {1000.0, -1.0, {{2, -60.0}, {3, -90.0}, {4, -100.0}}, 0.5},
     {997.0, -12.0, {{2, -40.0}, {7, -70.0}}, 2.0}},
    {"50 Hz and 0.45 x rate, 44.1 kHz",
     44100,
     {50.0, -1.0, {{3, -85.0}}, 0.5},
     {0.45 * 44100.0, -3.0, {}, 0.5}},
    {"high tone with few harmonics in band, 44.1 kHz",
     44100,
     {6300.0, -1.0, {{2, -70.0}, {3, -80.0}}, 0.5},
     {12345.6, -1.0, {}, 0.5}},
    {"1 kHz, 8 kHz", 8000, {1000.0, -1.0, {{2, -60.0}, {3, -80.0}}, 0.5}, {1234.5, -6.0, {{2, -70.0}}, 0.5}},
    {"50 Hz and 0.45 x rate, 8 kHz",
     8000,
     {50.0, -1.0, {{2, -70.0}, {9, -90.0}}, 0.5},
     {0.45 * 8000.0, -1.0, {}, 0.5}},
    {"a DC offset on each channel, 44.1 kHz",
     44100,
     {440.0, -6.0, {{2, -70.0}}, 0.5, 0.3, 2000.0},
     {1000.0, -6.5, {{3, -80.0}}, 0.5, 0.3, -12000.0}},
    {"between cycle bins, 8 kHz",
     8000,
     {(2000.5) * 8000.0 / 38912.0, -1.0, {{2, -90.0}}, 0.5},
     {333.3, -30.0, {{3, -50.0}}, 5.0}},
};

class StandardAnalysisCases : public ::testing::TestWithParam<Case> {};

TEST_P(StandardAnalysisCases, ReadingsMatchTheDefinitions) {
    const Case& c = GetParam();
    StandardAnalysis analysis;
    analysis.SetSampleRate(c.rate);
    // More blocks than a cycle: the analysis keeps the latest 19.
    const std::vector<std::int16_t> samples = Blocks(c.left, c.right, c.rate, kCycle + 3);
    for (int b = 0; b < kCycle + 3; ++b) {
        analysis.AddBlock(samples.data() + static_cast<std::size_t>(b) * kBlockSamples);
    }
    analysis.Analyse();
    ExpectReadings(analysis.left(), c.left, c.rate, "left");
    ExpectReadings(analysis.right(), c.right, c.rate, "right");
}

INSTANTIATE_TEST_SUITE_P(Signals, StandardAnalysisCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return "case" + std::to_string(info.index);
                         });

// Every supported rate, tones from 50 Hz to 0.45 x the rate on a logarithmic scale (none of
// them on a bin), with a -70 dBc second and a -85 dBc third harmonic.
TEST(StandardAnalysisTest, EveryRateFromFiftyHzToNearlyHalfTheRate) {
    StandardAnalysis analysis;
    for (const int rate : {48000, 44100, 32000, 22050, 16000, 8000, 4000}) {
        analysis.SetSampleRate(rate);
        constexpr int kSteps = 9;
        for (int i = 0; i <= kSteps; ++i) {
            const double hz = 50.0 * std::pow(0.45 * rate / 50.0, static_cast<double>(i) / kSteps);
            const Signal tone{hz, -3.0, {{2, -70.0}, {3, -85.0}}, 0.7, 0.1 * i};
            const Signal other{rate / 7.3, -9.0, {}, 1.5};
            const std::vector<std::int16_t> samples = Blocks(tone, other, rate, kCycle, 11 + i);
            for (int b = 0; b < kCycle; ++b) {
                analysis.AddBlock(samples.data() + static_cast<std::size_t>(b) * kBlockSamples);
            }
            analysis.Analyse();
            const std::string where = std::to_string(rate) + " Hz, tone at " + std::to_string(hz) + " Hz";
            ExpectReadings(analysis.left(), tone, rate, "left, " + where);
            ExpectReadings(analysis.right(), other, rate, "right, " + where);
        }
    }
}

TEST(StandardAnalysisTest, AChannelWithoutAToneReadsOnlyItsNoise) {
    StandardAnalysis analysis;
    analysis.SetSampleRate(44100);
    const Signal noise{0.0, 0.0, {}, 20.0};
    // A tone 15 dB above the noise in 25 Hz around it is no tone either.
    const double perHz = (4.0 + 1.0 / 12.0) / 22050.0;
    const double weakDbfs =
        10.0 * std::log10(perHz * 25.0 * std::pow(10.0, 1.5) / (kFullScale * kFullScale / 2));
    const Signal weak{1000.0, weakDbfs, {}, 2.0};
    const std::vector<std::int16_t> samples = Blocks(noise, weak, 44100, kCycle);
    for (int b = 0; b < kCycle; ++b) {
        analysis.AddBlock(samples.data() + static_cast<std::size_t>(b) * kBlockSamples);
    }
    analysis.Analyse();
    for (const ChannelReadings* r : {&analysis.left(), &analysis.right()}) {
        EXPECT_FALSE(r->hasTone());
        EXPECT_TRUE(std::isnan(r->fundamentalDbfs));
        EXPECT_TRUE(std::isnan(r->thdPercent));
        EXPECT_TRUE(std::isnan(r->thdnPercent));
        EXPECT_TRUE(std::isnan(r->sinadDb));
        EXPECT_TRUE(std::isnan(r->snrDb));
        EXPECT_TRUE(std::isnan(r->enob));
        for (double h : r->harmonicsDbc) {
            EXPECT_TRUE(std::isnan(h));
        }
    }
    const double band = (BandHigh(44100) - 20.0) / 22050.0;
    EXPECT_NEAR(analysis.left().noiseDbfs,
                10.0 * std::log10((400.0 + 1.0 / 12.0) * band / (kFullScale * kFullScale / 2)), 0.3);
    EXPECT_NEAR(analysis.right().noiseDbfs,
                10.0 * std::log10((4.0 + 1.0 / 12.0) * band / (kFullScale * kFullScale / 2)), 0.3);
}

TEST(StandardAnalysisTest, DigitalSilenceHasNoReadingAtAll) {
    StandardAnalysis analysis;
    analysis.SetSampleRate(48000);
    const SampleBlock silence{};
    for (int b = 0; b < kCycle; ++b) {
        analysis.AddBlock(silence);
    }
    analysis.Analyse();
    EXPECT_FALSE(analysis.left().hasTone());
    EXPECT_TRUE(std::isnan(analysis.left().noiseDbfs));
    EXPECT_TRUE(analysis.left().settled);
}

// A level step inside the cycle: more than 1 dB is not settled, less is.
TEST(StandardAnalysisTest, ALevelChangeOfMoreThanOneDbIsNotSettled) {
    struct Step {
        double db;
        bool settled;
    };
    for (const Step step : {Step{0.0, true}, Step{0.6, true}, Step{1.5, false}, Step{-3.0, false}}) {
        SCOPED_TRACE(step.db);
        StandardAnalysis analysis;
        analysis.SetSampleRate(48000);
        const Signal before{1000.0, -10.0, {}, 0.5};
        Signal after = before;
        after.dbfs += step.db;
        const std::vector<std::int16_t> first = Blocks(before, before, 48000, 10);
        const std::vector<std::int16_t> second = Blocks(after, before, 48000, 9);
        for (int b = 0; b < 10; ++b) {
            analysis.AddBlock(first.data() + static_cast<std::size_t>(b) * kBlockSamples);
        }
        for (int b = 0; b < 9; ++b) {
            analysis.AddBlock(second.data() + static_cast<std::size_t>(b) * kBlockSamples);
        }
        analysis.Analyse();
        EXPECT_EQ(analysis.left().settled, step.settled);
        EXPECT_TRUE(analysis.right().settled);
    }
}

// Fewer blocks than a cycle (the start of a run): the readings come from those held.
TEST(StandardAnalysisTest, FewerBlocksThanACycleStillRead) {
    StandardAnalysis analysis;
    analysis.SetSampleRate(48000);
    const Signal tone{1000.0, -6.0, {{2, -60.0}}, 0.5, 0.3, 3000.0};  // with a DC offset
    const std::vector<std::int16_t> samples = Blocks(tone, tone, 48000, 5);
    analysis.Analyse();
    EXPECT_FALSE(analysis.left().hasTone());
    for (int b = 0; b < 5; ++b) {
        analysis.AddBlock(samples.data() + static_cast<std::size_t>(b) * kBlockSamples);
    }
    for (int blocks : {1, 5}) {
        analysis.Analyse(blocks);
        EXPECT_NEAR(analysis.left().fundamentalHz, 1000.0, 0.01);
        EXPECT_NEAR(analysis.left().fundamentalDbfs, -6.0, 0.02);
        EXPECT_NEAR(analysis.left().harmonicsDbc[0], -60.0, 0.2);
    }
}

// A steady sine's highest bin, scaled, reads its level within the window's scalloping.
TEST(StandardAnalysisTest, TheSpectrumsHighestBinReadsTheSinesLevel) {
    StandardAnalysis analysis;
    analysis.SetSampleRate(44100);
    const Signal tone{1234.5, -12.0, {}, 0.5};
    const std::vector<std::int16_t> samples = Blocks(tone, Signal{}, 44100, kCycle);
    for (int b = 0; b < kCycle; ++b) {
        analysis.AddBlock(samples.data() + static_cast<std::size_t>(b) * kBlockSamples);
    }
    analysis.Analyse();
    const double* p = analysis.binPower(StandardAnalysis::kLeft);
    const double highest = *std::max_element(p, p + StandardAnalysis::kBins);
    const double dbfs =
        10.0 * std::log10(highest * analysis.sinePeakFactor() / (kFullScale * kFullScale / 2));
    EXPECT_LE(dbfs, -12.0 + 0.01);
    EXPECT_GE(dbfs, -12.0 - 1.0);
}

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
    for (const TopCase c : {TopCase{48000, 10000.0, 2, true}, TopCase{44100, 0.45 * 44100 / 3.0, 3, true},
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

// Two tones or more: the readings say that another tone plays and name it, loudest first;
// a single tone with its harmonics (a sine's, a square's with its aliases, a sawtooth's) or
// with a weak spur beside it is one tone.
TEST(StandardAnalysisTest, AnotherToneBesideTheFundamentalIsFound) {
    struct Part {
        double hz;
        double dbfs;
    };
    enum class Shape { kSines, kSquare, kSawtooth };
    struct ToneCase {
        const char* name;
        int rate;
        Shape shape;
        std::vector<Part> parts;   // the fundamental first; for a square or sawtooth its own
        std::vector<Part> others;  // what is found beside it, loudest first
    };
    const ToneCase cases[] = {
        {"SMPTE 60 + 7000 Hz at 4:1",
         48000,
         Shape::kSines,
         {{60.0, -3.0}, {7000.0, -15.04}},
         {{7000.0, -15.04}}},
        {"DIN 250 + 8000 Hz at 4:1, 96 kHz",
         96000,
         Shape::kSines,
         {{250.0, -3.0}, {8000.0, -15.04}},
         {{8000.0, -15.04}}},
        {"CCIF 19 + 20 kHz at 1:1, 44.1 kHz",
         44100,
         Shape::kSines,
         {{19000.0, -6.0}, {19800.0, -6.5}},
         {{19800.0, -6.5}}},
        {"three tones",
         48000,
         Shape::kSines,
         {{1000.0, -6.0}, {3150.0, -20.0}, {440.0, -30.0}},
         {{3150.0, -20.0}, {440.0, -30.0}}},
        {"a spur at -60 dBc", 48000, Shape::kSines, {{1000.0, -6.0}, {1234.0, -66.0}}, {}},
        {"a square, 1 kHz", 48000, Shape::kSquare, {{1000.0, -3.0}}, {}},
        {"a square, 997 Hz with its aliases", 48000, Shape::kSquare, {{997.0, -3.0}}, {}},
        {"a sawtooth, 440 Hz", 44100, Shape::kSawtooth, {{440.0, -3.0}}, {}},
    };
    for (const ToneCase& c : cases) {
        SCOPED_TRACE(c.name);
        StandardAnalysis analysis;
        analysis.SetSampleRate(c.rate);
        std::mt19937_64 random(3);
        std::normal_distribution<double> gauss(0.0, 0.7);
        std::vector<double> block(kBlockSamples);
        std::int64_t n = 0;
        for (int b = 0; b < analysis.readingBlocks(); ++b) {
            for (int k = 0; k < kBlockFrames; ++k, ++n) {
                double x = 0.0;
                for (const Part& p : c.parts) {
                    const double amplitude = kFullScale * std::pow(10.0, p.dbfs / 20.0);
                    const double cycles = p.hz * n / c.rate;
                    const double phase = cycles - std::floor(cycles);
                    // A square and a sawtooth as samples of the ideal wave (aliases and all),
                    // scaled so that their fundamental has the part's level.
                    x += c.shape == Shape::kSquare
                             ? amplitude * std::numbers::pi / 4.0 * (phase < 0.5 ? 1 : -1)
                         : c.shape == Shape::kSawtooth
                             ? amplitude * std::numbers::pi / 2.0 * (1.0 - 2.0 * phase)
                             : amplitude * std::sin(2.0 * std::numbers::pi * phase);
                }
                const double sample = std::nearbyint(x + gauss(random));
                block[static_cast<std::size_t>(2 * k)] = block[static_cast<std::size_t>(2 * k + 1)] = sample;
            }
            analysis.AddBlock(block.data());
        }
        analysis.Analyse();
        const ChannelReadings& r = analysis.left();
        ASSERT_TRUE(r.hasTone());
        EXPECT_NEAR(r.fundamentalHz, c.parts.front().hz, 0.01);
        EXPECT_EQ(r.multitone, !c.others.empty());
        ASSERT_EQ(r.otherToneCount, static_cast<std::int32_t>(c.others.size()));
        for (std::size_t i = 0; i < c.others.size(); ++i) {
            EXPECT_NEAR(r.otherTones[i].hz, c.others[i].hz, 0.01);
            EXPECT_NEAR(r.otherTones[i].dbfs, c.others[i].dbfs, 0.05);
        }
    }
}

// The live feed makes a reading once the last one's span has passed: every cycle at 48000 Hz,
// every second at 96000 Hz, every fourth at 192000 Hz, and every cycle while the first span
// fills. Each cycle plays its own level, so a fresh reading shows in the fundamental's level.
TEST(StandardReadingsFeedTest, ANewReadingOnceTheLastOnesSpanHasPassed) {
    struct RateCase {
        int rate;
        std::vector<bool> fresh;  // per published cycle: a new reading
    };
    for (const RateCase& c : {RateCase{48000, {true, true, true, true, true, true, true, true, true}},
                              RateCase{96000, {true, true, false, true, false, true, false, true, false}},
                              RateCase{192000, {true, true, true, true, false, false, false, true, false}}}) {
        SCOPED_TRACE(c.rate);
        StandardReadingsFeed feed;
        std::vector<double> block(kBlockSamples);
        std::int64_t n = 0;
        double previous = 0.0;
        std::int64_t made = 0;
        int cycle = 0;
        for (std::int32_t b = 0; cycle < static_cast<int>(c.fresh.size()); ++b) {
            const std::int32_t counter = b % kCycle;
            const double amplitude = 1000.0 * (1 + b / kCycle);  // the meter's cycle of the block
            for (int k = 0; k < kBlockFrames; ++k, ++n) {
                const double x = amplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * n / c.rate);
                block[static_cast<std::size_t>(2 * k)] = block[static_cast<std::size_t>(2 * k + 1)] = x;
            }
            feed.BlockProcessed(block.data(), counter, c.rate);
            if (counter == kCycle - 1) {
                ASSERT_TRUE(feed.published());
                const double level = feed.left().fundamentalDbfs;
                EXPECT_EQ(level != previous, c.fresh[static_cast<std::size_t>(cycle)]) << "cycle " << cycle;
                EXPECT_EQ(feed.readingsMade() != made, c.fresh[static_cast<std::size_t>(cycle)])
                    << "cycle " << cycle;
                previous = level;
                made = feed.readingsMade();
                ++cycle;
            }
        }
    }
}

}  // namespace
}  // namespace qm::engine
