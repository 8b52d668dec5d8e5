// The swept sine's floors on the wider formats: a path whose only noise is its converter's
// dither and rounding reads the floor those give (computed here from their definition), at
// 48 and 192 kHz, from the lowest frequencies to the highest, in the tail a run captures;
// and a harmonic far below the 16-bit floor at its own level; and the half-length real
// transform of a long capture against the transform's definition.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "SweepLoop.h"
#include "common/SampleFormat.h"
#include "measure/SweptSine.h"
#include "measure/SweptSineParts.h"
#include "measure/SweptSineRun.h"

namespace qm::measure {
namespace {

constexpr double kPi = std::numbers::pi;

// A value on the format's grid, in 16-bit units.
double OnGrid(SampleFormat format, double units) {
    unsigned char stored[4];
    StoreSample(format, units, stored);
    return LoadSample(format, stored);
}

TEST(SweptSineFloors, ANoiseFreePathReadsItsRoundingsFloorAndADeepHarmonic) {
    constexpr double kGain = 0.4567;
    constexpr double kH2Dbc = -130.0;
    constexpr std::int64_t kDelay = 2500;
    for (const std::int32_t rate : {48000, 192000}) {
        const double kRate = rate;
        SCOPED_TRACE(std::to_string(rate) + " Hz");
        // Up to 10 kHz at 48 kHz: the path's 2nd harmonic of the sweep's top then stays below half
        // the rate (an aliased one, not synchronized, would land in the noise cuts).
        const double top = rate == 48000 ? 10000.0 : 20000.0;
        const ExponentialSweep sweep({20, top, rate == 48000 ? 20.0 : 6.0, -12}, rate);
        const double a = sweep.amplitude();
        // u = g x + c x^2 (full scale 1) gives a 2nd harmonic of c A^2 / 2 against g A.
        const double c = 2.0 * kGain * std::pow(10.0, kH2Dbc / 20.0) / a;
        for (const SampleFormat format :
             {SampleFormat::kInt16, SampleFormat::kInt24, SampleFormat::kFloat32}) {
            SCOPED_TRACE(std::string(SampleFormatText(format)));
            // What a run captures: the sweep and its tail, the path's delay within it.
            const std::int64_t frames = sweep.sweepFrames() + sweep.tailFrames(format);
            std::vector<float> played(static_cast<std::size_t>(sweep.sweepFrames()));
            std::vector<float> capture(static_cast<std::size_t>(2 * frames), 0.0F);
            std::uint32_t seed = 2027;
            const auto uniform = [&seed] {
                seed = seed * 1664525u + 1013904223u;
                return seed / 4294967296.0 - 0.5;
            };
            for (std::int64_t k = 0; k < sweep.sweepFrames(); ++k) {
                played[static_cast<std::size_t>(k)] =
                    static_cast<float>(OnGrid(format, sweep.Sample(k) * 32768.0));
            }
            for (std::int64_t k = 0; k < frames; ++k) {
                const std::int64_t from = k - kDelay;
                const double x = from >= 0 && from < sweep.sweepFrames()
                                     ? played[static_cast<std::size_t>(from)] / 32768.0
                                     : 0.0;
                // Dithered with triangular noise of one step either way throughout, as a converter's
                // own noise would: undithered, the rounding of a sweep is a distortion of every order.
                const double dither = SampleStep(format) * (uniform() + uniform());
                const auto y = static_cast<float>(OnGrid(format, (kGain * x + c * x * x) * 32768.0 + dither));
                capture[static_cast<std::size_t>(2 * k)] = y;
                capture[static_cast<std::size_t>(2 * k + 1)] = y;
            }
            const SweptSineResponse response(
                sweep, capture.data(), frames,
                [&](float* mono, std::int64_t count) { std::copy_n(played.begin(), count, mono); }, format);
            ASSERT_EQ(response.latencyFrames(), kDelay);

            // The rounding's floor in a cut of length m with taper w: white noise of step^2 / 12 a
            // sample, divided by the sweep's |X(f)|^2 = fs^2 a^2 L / (4 f), summed over the cut.
            const auto& cut = response.HarmonicImpulse(0, 2);
            ASSERT_FALSE(cut.empty());
            double taper = 0.0;
            for (std::size_t k = 0; k < cut.size(); ++k) {
                taper += std::pow(
                    swept::Taper(static_cast<std::int64_t>(k), static_cast<std::int64_t>(cut.size())), 2);
            }
            const double step = SampleStep(format) / 32768.0;
            const double perHz =
                taper * step * step / 12.0 / (kRate * kRate * a * a * sweep.rateSeconds() / 4.0);
            // The reading adds that least noise to what it measures beside the cut: the dither
            // (step^2 / 6) and on 16 and 24 bits the rounding after it (step^2 / 12), on float a rounding
            // far finer (values below full scale round finer than the step the least noise assumes).
            const double measuredShare = format == SampleFormat::kFloat32 ? 3.0 : 4.0;
            std::vector<double> excesses;
            // At the low and the high end, where the band edge's ringing would show first; the
            // spread of the whole from 200 Hz up.
            double lowSum = 0.0;
            double highSum = 0.0;
            int lowPoints = 0;
            int highPoints = 0;
            int points = 0;
            int far = 0;  // points more than 1.5 dB from it
            for (const ResponsePoint& p : response.DenseRows()) {
                if (p.channel != 0 || p.frequencyHz < 45.0 || 2 * p.frequencyHz > top) {
                    continue;
                }
                const double at = 2.0 * p.frequencyHz;
                const double expected =
                    10.0 * std::log10(measuredShare * perHz * at) - 20.0 * std::log10(kGain);
                const double excess = p.harmonicFloorsDbc[0] - expected;
                if (at >= 90.0 && at <= 130.0) {
                    lowSum += excess;
                    ++lowPoints;
                } else if (at >= 6500.0 && at <= 9500.0) {
                    highSum += excess;
                    ++highPoints;
                }
                if (at >= 200.0) {
                    excesses.push_back(excess);
                    far += std::abs(excess) > 1.5 ? 1 : 0;
                    ++points;
                }
                // The harmonic, 20 dB or more above that floor, at its level within what noise of
                // that floor can add or take (twice its amplitude).
                const double margin = kH2Dbc - p.harmonicFloorsDbc[0];
                if (margin >= 20.0) {
                    EXPECT_NEAR(p.harmonicsDbc[0], kH2Dbc,
                                20.0 * std::log10(1.0 + 2.0 * std::pow(10.0, -margin / 20.0)))
                        << p.frequencyHz << " Hz";
                }
            }
            ASSERT_GT(points, 100);
            // Single precision in the long transforms read these floors 0.6 dB (24-bit) and 2.6 dB
            // (float) high on average, up to 7 dB at the deepest.
            std::sort(excesses.begin(), excesses.end());
            double sum = 0.0;
            for (const double excess : excesses) {
                sum += excess;
            }
            EXPECT_NEAR(sum / points, 0.0, 0.3);
            EXPECT_NEAR(excesses[excesses.size() / 2], 0.0, 0.3);
            // The noise beside each point is estimated from a few cuts and bins: some points stray
            // by chance, as far as that estimate's spread takes them.
            EXPECT_LT(far, points / 8);
            // Each end's mean: within 1 dB at the top, where each point's noise is averaged over
            // many bins; within 2 dB at the bottom, where the few bins of four cuts near 100 Hz
            // let the mean of ten neighbouring points stray by chance.
            ASSERT_GE(lowPoints, 10);
            ASSERT_GE(highPoints, 10);
            EXPECT_NEAR(lowSum / lowPoints, 0.0, 2.0);
            EXPECT_NEAR(highSum / highPoints, 0.0, 1.0);
        }
    }
}

// The built-in card's device under test, flat, with its white noise of -120 dBFS RMS on a
// 24-bit stream, through the whole run (its own tail): the floor beside the 2nd harmonic is that
// noise divided by the sweep's |X(f)|^2 = fs^2 a^2 L / (4 f), summed over the cut's taper.
TEST(SweptSineFloors, TheBuiltInCardsNoiseIsTheFloorReadAtBothEnds) {
    constexpr double kNoiseDbfs = -120.0;
    for (const std::int32_t rate : {48000, 192000}) {
        SCOPED_TRACE(std::to_string(rate) + " Hz");
        testing::SweepLoop loop(audio::ParseLoopbackModel("0,-400,-400,-120,0,0,0"), rate,
                                SampleFormat::kInt24);
        SweptSineRun run({20, 10000, 4, -12}, rate, SampleFormat::kInt24);
        loop.handler.SetBlockListener(&run);
        loop.handler.SetPlaySource(&run);
        for (std::int32_t blocks = 0; !run.finished() && blocks < 20000; ++blocks) {
            loop.system.Card().Advance(engine::kBlockFrames);
            loop.hub.DispatchPending();
        }
        if (!run.finished()) {
            run.WaitForAnalysis();
        }
        loop.handler.SetPlaySource(nullptr);
        loop.handler.SetBlockListener(nullptr);
        const SweptSineResponse* response = run.response();
        ASSERT_NE(response, nullptr);
        const ExponentialSweep& sweep = run.sweep();
        const auto& cut = response->HarmonicImpulse(0, 2);
        ASSERT_FALSE(cut.empty());
        double taper = 0.0;
        for (std::size_t k = 0; k < cut.size(); ++k) {
            taper += std::pow(
                swept::Taper(static_cast<std::int64_t>(k), static_cast<std::int64_t>(cut.size())), 2);
        }
        const double a = sweep.amplitude();
        const double fs = rate;
        // The card's noise and the least noise the reading adds (the 24-bit rounding, 36 dB below).
        const double step = SampleStep(SampleFormat::kInt24) / 32768.0;
        const double power = std::pow(10.0, kNoiseDbfs / 10.0) + 2.0 * step * step / 12.0;
        const double perHz = taper * power / (fs * fs * a * a * sweep.rateSeconds() / 4.0);
        struct Band {
            double from;
            double to;
            double tolerance;  // dB, the mean's: few bins at the bottom, many at the top
        };
        for (const Band band : {Band{90.0, 130.0, 2.0}, Band{6500.0, 9500.0, 1.0}}) {
            SCOPED_TRACE(band.from);
            double sum = 0.0;
            int points = 0;
            for (const ResponsePoint& p : response->DenseRows()) {
                const double at = 2.0 * p.frequencyHz;
                if (p.channel != 0 || at < band.from || at > band.to) {
                    continue;
                }
                sum += p.harmonicFloorsDbc[0] - (10.0 * std::log10(perHz * at) - p.gainDb);
                ++points;
            }
            ASSERT_GE(points, 10);
            EXPECT_NEAR(sum / points, 0.0, band.tolerance);
        }
    }
}

// The long transform against its definition, X(k) = sum x(n) e^(-2 pi i k n / N), on lengths
// whose halves are even and odd, and back (unscaled: N x the signal).
TEST(SweptSineFloors, TheHalfLengthRealTransformIsTheRealTransform) {
    for (const std::int64_t n : {30, 64, 126, 1000}) {
        SCOPED_TRACE(n);
        std::vector<double> x(static_cast<std::size_t>(n));
        for (std::int64_t k = 0; k < n; ++k) {
            x[static_cast<std::size_t>(k)] = std::sin(0.37 * k * k + 1.0) + 0.25 * std::cos(2.1 * k);
        }
        engine::FftwArray data(static_cast<std::size_t>(n + 2));
        std::copy(x.begin(), x.end(), data.data());
        const swept::LongRealTransform transform(n);
        transform.Forward(data.data());
        const auto* bins = reinterpret_cast<const std::complex<double>*>(data.data());
        for (std::int64_t k = 0; k <= n / 2; ++k) {
            std::complex<double> sum = 0.0;
            for (std::int64_t m = 0; m < n; ++m) {
                sum += x[static_cast<std::size_t>(m)] *
                       std::polar(1.0, -2.0 * kPi * static_cast<double>(k * m % n) / n);
            }
            EXPECT_NEAR(bins[k].real(), sum.real(), 1e-11) << k;
            EXPECT_NEAR(bins[k].imag(), sum.imag(), 1e-11) << k;
        }
        transform.Backward(data.data());
        for (std::int64_t k = 0; k < n; ++k) {
            EXPECT_NEAR(data.data()[k] / static_cast<double>(n), x[static_cast<std::size_t>(k)], 1e-13) << k;
        }
    }
}

}  // namespace
}  // namespace qm::measure
