// The standard readings against a reference written from their definitions: signals made of
// known parts (a tone, harmonics at known levels, white noise of known RMS, 16-bit rounding),
// whose readings follow from those parts alone, held to the accuracy each reading promises.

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
using test::ExpectReadings;
using test::kCycle;
using test::kFullScale;
using test::Signal;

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

}  // namespace
}  // namespace qm::engine
