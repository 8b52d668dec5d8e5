#include "engine/ScopeTrace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace qm::engine {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

struct Part {
    double harmonic = 1.0;   // multiple of the fundamental
    double amplitude = 0.0;  // peak, sample units
    double phase = 0.0;      // radians at sample 0
};

// A continuous stereo signal of a fundamental and its parts, rounded to 16 bits, with white
// noise of the given RMS added before rounding; the right channel carries half the left.
class Signal {
  public:
    Signal(double rate, double hz, std::vector<Part> parts, double noiseRms = 0.0)
        : rate_(rate),
          hz_(hz),
          parts_(std::move(parts)),
          noise_(0.0, noiseRms > 0.0 ? noiseRms : 1.0),
          noiseRms_(noiseRms) {}

    SampleBlock Next() {
        SampleBlock block{};
        for (std::int32_t k = 0; k < kBlockFrames; ++k, ++n_) {
            double v = 0.0;
            for (const Part& part : parts_) {
                v += part.amplitude * std::sin(kTwoPi * part.harmonic * hz_ * n_ / rate_ + part.phase);
            }
            if (noiseRms_ > 0.0) {
                v += noise_(random_);
            }
            block[static_cast<std::size_t>(2 * k)] = static_cast<std::int16_t>(std::nearbyint(v));
            block[static_cast<std::size_t>(2 * k + 1)] = static_cast<std::int16_t>(std::nearbyint(0.5 * v));
        }
        return block;
    }

  private:
    double rate_;
    double hz_;
    std::vector<Part> parts_;
    std::int64_t n_ = 0;
    std::mt19937 random_{17};
    std::normal_distribution<double> noise_;
    double noiseRms_;
};

// The trace's value at picture time tau (samples after the trigger), linearly interpolated.
double PictureAt(const ScopeTrace& trace, double tau) {
    const double position = tau + trace.start();
    const auto k = static_cast<std::int32_t>(std::floor(position));
    const double f = position - k;
    return trace.signal()[k] * (1.0 - f) + trace.signal()[k + 1] * f;
}

// Picture time of the trace's first rising zero crossing (linear interpolation); -1 if none.
double FirstRisingCrossing(const ScopeTrace& trace) {
    const double* x = trace.signal();
    for (std::int32_t k = 1; k < trace.count(); ++k) {
        if (x[k - 1] < 0.0 && x[k] >= 0.0) {
            return (k - 1) + x[k - 1] / (x[k - 1] - x[k]) - trace.start();
        }
    }
    return -1.0;
}

TEST(ScopeTraceTest, FitFindsAmplitudePhaseAndDcWithTheFrequencyRefined) {
    struct Case {
        double rate;
        double hz;     // the tone
        double given;  // the frequency handed to the fit
    };
    for (const Case c : {Case{48000, 1000, 1000}, Case{48000, 1000, 1000.05}, Case{44100, 997, 996.97},
                         Case{8000, 3100.5, 3100.6}, Case{48000, 60, 60.02}}) {
        std::vector<double> x(8192);
        for (std::size_t n = 0; n < x.size(); ++n) {
            x[n] = -12.5 + 12000.0 * std::sin(kTwoPi * c.hz * static_cast<double>(n) / c.rate + 0.7);
        }
        const SineFit fit = FitSine(x.data(), static_cast<std::int32_t>(x.size()), c.given, c.rate, true);
        ASSERT_TRUE(fit.valid) << c.hz;
        EXPECT_NEAR(fit.frequencyHz, c.hz, 1e-6 * c.hz) << c.given;
        EXPECT_NEAR(fit.amplitude, 12000.0, 1e-3) << c.given;
        EXPECT_NEAR(fit.phase, 0.7, 1e-6) << c.given;
        EXPECT_NEAR(fit.dc, -12.5, 1e-3) << c.given;
        double worst = 0.0;
        for (std::size_t n = 0; n < x.size(); ++n) {
            worst = std::max(worst, std::abs(x[n] - SineAt(fit, c.rate, static_cast<double>(n))));
        }
        EXPECT_LT(worst, 1e-3) << c.given;
    }
}

TEST(ScopeTraceTest, FitOfSilenceIsNoSineAndNoFrequencyNoFit) {
    const std::vector<double> zeros(4096, 0.0);
    const SineFit silence = FitSine(zeros.data(), 4096, 1000.0, 48000.0, true);
    EXPECT_TRUE(silence.valid);
    EXPECT_EQ(silence.amplitude, 0.0);
    EXPECT_DOUBLE_EQ(silence.frequencyHz, 1000.0);
    std::vector<double> x(4096, 1.0);
    EXPECT_FALSE(FitSine(x.data(), 4096, 0.0, 48000.0, true).valid);
    EXPECT_FALSE(FitSine(x.data(), 4096, 24000.0, 48000.0, true).valid);
    EXPECT_FALSE(FitSine(x.data(), 4096, std::nan(""), 48000.0, true).valid);
    EXPECT_FALSE(FitSine(x.data(), 2, 1000.0, 48000.0, true).valid);
}

TEST(ScopeTraceTest, RisingCrossingWithHysteresisAndBounds) {
    struct Case {
        std::vector<double> x;
        std::int32_t from;
        std::int32_t to;
        double hysteresis;
        double expected;
    };
    const std::vector<Case> cases{
        {{-3, -1, 1, 3}, 0, 4, 0.5, 1.5},                 // between samples 1 and 2
        {{-4, -1, 3, 3}, 0, 4, 0.5, 1.25},                // a quarter of the way
        {{-3, -1, 0, 2}, 0, 4, 0.5, 2.0},                 // exactly on a sample
        {{-3, -1, 0.2, -0.1, 0.3, 2}, 0, 6, 0.5, 3.25},   // chatter: the last crossing before +h
        {{-0.2, 0.1, 2, 3}, 0, 4, 0.5, -1.0},             // never below -h: not armed
        {{-3, -1, 1, 3}, 0, 2, 0.5, -1.0},                // crossing sample at `to`: not counted
        {{1, 3, -3, -1, 1, 3}, 0, 6, 0.5, 3.5},           // a falling crossing is skipped
        {{-3, -1, 1, 3, -3, -1, 1, 3}, 3, 8, 0.5, 5.5},   // the search starts at `from`
        {{-3, -1, 0.2, 0.3, 0.2, 0.1}, 0, 6, 0.5, -1.0},  // never reaches +h
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_DOUBLE_EQ(
            RisingCrossing(c.x.data(), static_cast<std::int32_t>(c.x.size()), c.from, c.to, c.hysteresis),
            c.expected)
            << "case " << i;
    }
}

// The picture of a steady tone stands still across ten updates: its first rising crossing
// lies at picture time zero within one sample every time, and the whole picture matches the
// first update's.
TEST(ScopeTraceTest, TriggerHoldsASteadyToneStillAcrossTenUpdates) {
    struct Case {
        double rate;
        double hz;
        double givenHz;
        double noiseRms;
        std::vector<Part> parts;
    };
    const std::vector<Case> cases{
        {48000, 1000, 1000, 0.0, {{1, 16000, 0.3}}},
        {44100, 1000, 1000.01, 0.0, {{1, 16000, 2.0}}},
        {48000, 997, 997.0, 30.0, {{1, 8000, 1.0}, {2, 80, 0.2}, {3, 25, 1.1}}},
        {8000, 440, 440.0, 0.0, {{1, 3000, 0.0}}},
        {48000, 50, 50.0, 0.0, {{1, 20000, 0.0}}},
    };
    for (const Case& c : cases) {
        Signal signal(c.rate, c.hz, c.parts, c.noiseRms);
        ScopeTrace trace;
        trace.SetSampleRate(static_cast<std::int32_t>(c.rate));
        for (int i = 0; i < 3; ++i) {
            trace.AddBlock(signal.Next());
        }
        std::vector<double> first;
        const double amplitude = c.parts[0].amplitude;
        for (int update = 0; update < 10; ++update) {
            trace.AddBlock(signal.Next());
            ASSERT_TRUE(trace.Update(ScopeTrace::kLeft, c.givenHz)) << c.hz << " update " << update;
            const double period = c.rate / c.hz;
            ASSERT_NEAR(trace.periodSamples(), period, 1e-3 * period);
            ASSERT_GE(trace.count(), static_cast<std::int32_t>(2 * period) + 1);
            ASSERT_GE(trace.start(), 0.0);
            ASSERT_LT(trace.start(), 1.0);
            EXPECT_NEAR(FirstRisingCrossing(trace), 0.0, 1.0) << c.hz << " update " << update;
            std::vector<double> picture;
            for (double tau = 0.0; tau < 2.0 * period - 1.0; tau += 0.5) {
                picture.push_back(PictureAt(trace, tau));
            }
            if (update == 0) {
                first = picture;
                continue;
            }
            for (std::size_t k = 0; k < picture.size(); ++k) {
                // A sample's worth of the steepest slope would be 2 pi / period of the amplitude.
                ASSERT_NEAR(picture[k], first[k], 0.02 * amplitude + 5.0 * c.noiseRms)
                    << c.hz << " update " << update << " at " << 0.5 * static_cast<double>(k);
            }
        }
    }
}

// The residual is what the fundamental leaves: the harmonics, at their own amplitudes, and
// nothing of the fundamental.
TEST(ScopeTraceTest, ResidualShowsTheSecondAndThirdHarmonics) {
    struct Case {
        double rate;
        double hz;
        double h2;  // peaks, sample units
        double h3;
        double tolerance;  // relative
    };
    // -40 / -50 dBc and the built-in card's -80 / -90 dBc of a half-scale sine; 16-bit rounding.
    for (const Case c : {Case{48000, 1000, 163.84, 51.81, 0.02}, Case{44100, 997, 1.6384, 0.5181, 0.25},
                         Case{48000, 3000, 163.84, 51.81, 0.02}}) {
        Signal signal(c.rate, c.hz, {{1, 16384, 0.4}, {2, c.h2, 1.0}, {3, c.h3, 2.5}});
        ScopeTrace trace;
        trace.SetSampleRate(static_cast<std::int32_t>(c.rate));
        for (int i = 0; i < 4; ++i) {
            trace.AddBlock(signal.Next());
        }
        ASSERT_TRUE(trace.Update(ScopeTrace::kLeft, c.hz));
        EXPECT_NEAR(trace.fit().amplitude, 16384.0, 1.0);  // the harmonics leak a little: not whole periods
        // Two whole periods, over which the harmonics are apart from each other.
        const auto count = static_cast<std::int32_t>(std::lround(2.0 * c.rate / c.hz));
        const SineFit second = FitSine(trace.residual(), count, 2.0 * c.hz, c.rate, false);
        const SineFit third = FitSine(trace.residual(), count, 3.0 * c.hz, c.rate, false);
        const SineFit fundamental = FitSine(trace.residual(), count, c.hz, c.rate, false);
        EXPECT_NEAR(second.amplitude, c.h2, c.tolerance * c.h2) << c.hz;
        EXPECT_NEAR(third.amplitude, c.h3, c.tolerance * c.h3) << c.hz;
        EXPECT_LT(fundamental.amplitude, 0.2 * c.h3) << c.hz;
        EXPECT_NEAR(trace.residualPeak(), c.h2 + c.h3, 0.1 * (c.h2 + c.h3) + 1.0) << c.hz;
        EXPECT_NEAR(trace.signalPeak(), 16384.0, c.h2 + c.h3 + 1.0) << c.hz;
    }
}

TEST(ScopeTraceTest, RightChannelIsTracedOnItsOwn) {
    Signal signal(48000, 1000, {{1, 16000, 0.0}});
    ScopeTrace trace;
    for (int i = 0; i < 2; ++i) {
        trace.AddBlock(signal.Next());
    }
    ASSERT_TRUE(trace.Update(ScopeTrace::kRight, 1000.0));
    EXPECT_NEAR(trace.fit().amplitude, 8000.0, 1.0);
    ASSERT_TRUE(trace.Update(ScopeTrace::kLeft, 1000.0));
    EXPECT_NEAR(trace.fit().amplitude, 16000.0, 1.0);
}

TEST(ScopeTraceTest, WithoutAToneTheTraceRunsFreeOverTheLatestSamples) {
    ScopeTrace trace;
    trace.SetSampleRate(48000);
    EXPECT_FALSE(trace.Update(ScopeTrace::kLeft, 1000.0));
    EXPECT_EQ(trace.count(), 0);

    SampleBlock silence{};
    trace.AddBlock(silence);
    EXPECT_FALSE(trace.Update(ScopeTrace::kLeft, 1000.0));
    EXPECT_EQ(trace.count(), 960);  // 20 ms
    EXPECT_EQ(trace.start(), 0.0);
    EXPECT_EQ(trace.residualPeak(), 0.0);

    // A tone, but no frequency for it: the latest samples less their mean.
    Signal signal(48000, 1000, {{1, 1000, 0.0}});
    trace.AddBlock(signal.Next());
    EXPECT_FALSE(trace.Update(ScopeTrace::kLeft, std::nan("")));
    EXPECT_EQ(trace.count(), 960);
    EXPECT_NEAR(trace.signalPeak(), 1000.0, 5.0);  // less the mean of 42.7 periods
    EXPECT_EQ(trace.residual()[100], trace.signal()[100]);

    trace.Reset();
    EXPECT_EQ(trace.held(), 0);
}

TEST(ScopeTraceTest, HistoryKeepsTheLatestSamplesInOrder) {
    ScopeTrace trace;
    for (int b = 0; b < 6; ++b) {
        SampleBlock block{};
        for (std::int32_t k = 0; k < kBlockFrames; ++k) {
            block[static_cast<std::size_t>(2 * k)] =
                static_cast<std::int16_t>((b * kBlockFrames + k) % 30000);
        }
        trace.AddBlock(block);
        EXPECT_EQ(trace.held(), std::min((b + 1) * kBlockFrames, ScopeTrace::kHistory));
    }
    // A ramp has no tone: the untriggered trace is the latest 20 ms, less the held mean.
    EXPECT_FALSE(trace.Update(ScopeTrace::kLeft, std::nan("")));
    const std::int32_t count = trace.count();
    for (std::int32_t k = 1; k < count; ++k) {
        ASSERT_DOUBLE_EQ(trace.signal()[k] - trace.signal()[k - 1], 1.0) << k;
    }
}

}  // namespace
}  // namespace qm::engine
