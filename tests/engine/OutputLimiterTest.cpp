#include "engine/OutputLimiter.h"

#include "common/OutputDither.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <vector>

namespace qm::engine {
namespace {

TEST(OutputLimiterTest, FullScaleStereoIsScaledToAFrameLengthOfFullScaleKeepingTheRatio) {
    std::vector<double> right = {32767.0, -16000.0, 100.0};
    std::vector<double> left = {32767.0, 8000.0, -3.0};
    LimitFrameLength(right.data(), left.data(), 3);
    EXPECT_NEAR(std::hypot(right[0], left[0]), 32760.0, 1e-9);
    EXPECT_NEAR(right[0], 32760.0 / std::sqrt(2.0), 1e-9);
    EXPECT_DOUBLE_EQ(right[1] / left[1], -2.0);
    EXPECT_NEAR(right[2], 100.0 * 32760.0 / std::hypot(32767.0, 32767.0), 1e-9);

    std::vector<double> quiet = {32760.0, 0.0};
    std::vector<double> none = {0.0, 5.0};
    LimitFrameLength(quiet.data(), none.data(), 2);
    EXPECT_EQ(quiet[0], 32760.0);  // exactly full scale is not over
    EXPECT_EQ(none[1], 5.0);
}

// The longest frame is searched four frames at a time and then one by one: it must be found
// in every position of a group and in the frames left over.
TEST(OutputLimiterTest, LongestFrameIsFoundInEveryPosition) {
    for (const int count : {1, 4, 7, 2048}) {
        for (int at = 0; at < count; at += (count > 16 ? 509 : 1)) {
            std::vector<double> right(static_cast<std::size_t>(count), 3.0);
            std::vector<double> left(static_cast<std::size_t>(count), -4.0);  // frames of length 5
            right[static_cast<std::size_t>(at)] = -6.0;
            left[static_cast<std::size_t>(at)] = 8.0;
            EXPECT_EQ(LongestFrameSquared(right.data(), left.data(), count), 100.0) << count << " " << at;
        }
    }
    EXPECT_EQ(LongestFrameSquared(nullptr, nullptr, 0), 0.0);
    const double silent[] = {0.0, -0.0, 0.0, 0.0, 0.0};
    EXPECT_EQ(LongestFrameSquared(silent, silent, 5), 0.0);
}

TEST(OutputLimiterTest, InterleaveRoundsHalvesToEvenLeftFirstAndClips) {
    // Nine frames: two groups of four and one left over.
    const double right[] = {0.5, 2.5, -1.5, 32760.4, 40000.0, 3e12, -0.5, 1.4999, 7.5};
    const double left[] = {1.5, -0.5, -2.5, -32760.6, -40000.0, -3e12, 0.5, -1.5001, 8.5};
    std::int16_t out[19];
    out[18] = 77;  // sentinel
    Interleave(right, left, out, 9);
    const std::int16_t expected[] = {2,      0,     0, 2, -2, -2, -32761, 32760, -32768, 32767,
                                     -32768, 32767, 0, 0, -2, 1,  8,      8,     77};
    for (int i = 0; i < 19; ++i) {
        EXPECT_EQ(out[i], expected[i]) << i;
    }
}

// Long blocks go through eight-, four- and one-frame paths; every count must give the same
// samples as rounding each value on its own.
TEST(OutputLimiterTest, InterleaveGivesTheSameSamplesOnEveryPath) {
    const double pattern[] = {0.5, 1.5, -2.5, 3.49, -32768.5, 32767.5, 1e9, -1e300, 12.5, -0.5001, 7.0};
    for (const int count : {3, 4, 7, 8, 12, 13, 2048}) {
        std::vector<double> right(static_cast<std::size_t>(count));
        std::vector<double> left(static_cast<std::size_t>(count));
        for (int k = 0; k < count; ++k) {
            right[static_cast<std::size_t>(k)] = pattern[k % 11] + (k / 11) % 5;
            left[static_cast<std::size_t>(k)] = -pattern[(k + 4) % 11] - (k / 11) % 3;
        }
        std::vector<std::int16_t> out(static_cast<std::size_t>(2 * count));
        Interleave(right.data(), left.data(), out.data(), count);
        const auto expected = [](double x) {
            return static_cast<std::int16_t>(std::nearbyint(std::clamp(x, -32768.0, 32767.0)));
        };
        for (int k = 0; k < count; ++k) {
            ASSERT_EQ(out[static_cast<std::size_t>(2 * k)], expected(left[static_cast<std::size_t>(k)]))
                << count << " " << k;
            ASSERT_EQ(out[static_cast<std::size_t>(2 * k + 1)], expected(right[static_cast<std::size_t>(k)]))
                << count << " " << k;
        }
    }
}

// The limiter's factor applied while interleaving gives exactly the samples of limiting the
// arrays first, on every path; within full scale the factor is 1.
TEST(OutputLimiterTest, InterleaveWithTheLimitFactorGivesTheLimitedSamples) {
    for (const int count : {13, 2048}) {
        std::vector<double> right(static_cast<std::size_t>(count));
        std::vector<double> left(static_cast<std::size_t>(count));
        for (int k = 0; k < count; ++k) {
            right[static_cast<std::size_t>(k)] = 30000.0 * std::sin(0.37 * k) + 0.5;
            left[static_cast<std::size_t>(k)] = 30000.0 * std::cos(0.11 * k) - 0.5;
        }
        const double factor = LimitFactor(LongestFrameSquared(right.data(), left.data(), count));
        ASSERT_LT(factor, 1.0);
        std::vector<std::int16_t> fused(static_cast<std::size_t>(2 * count));
        Interleave(right.data(), left.data(), fused.data(), count, factor);
        LimitFrameLength(right.data(), left.data(), count);
        std::vector<std::int16_t> limited(static_cast<std::size_t>(2 * count));
        Interleave(right.data(), left.data(), limited.data(), count);
        EXPECT_EQ(fused, limited) << count;
    }
    EXPECT_EQ(LimitFactor(32760.0 * 32760.0), 1.0);
    EXPECT_EQ(LimitFactor(0.0), 1.0);
}

// A dither that is off changes no sample; one that is on moves each by at most one step from
// the plain rounding, with an error of TPDF dither plus rounding: mean 0, 1/4 LSB^2, within
// 1.5 LSB.
TEST(OutputLimiterTest, DitherOffChangesNothingAndOnAddsTriangularNoiseBeforeTheRounding) {
    constexpr int count = 2048;
    std::vector<double> right(count);
    std::vector<double> left(count);
    for (int k = 0; k < count; ++k) {
        right[static_cast<std::size_t>(k)] = 20000.0 * std::sin(0.037 * k) + 0.25;
        left[static_cast<std::size_t>(k)] = 9000.0 * std::cos(0.011 * k) - 0.5;
    }
    std::vector<std::int16_t> plain(2 * count);
    Interleave(right.data(), left.data(), plain.data(), count, 0.9);
    OutputDither off;
    std::vector<std::int16_t> undithered(2 * count);
    Interleave(right.data(), left.data(), undithered.data(), count, 0.9, &off);
    EXPECT_EQ(undithered, plain);

    OutputDither on;
    on.SetEnabled(true);
    double sum = 0.0;
    double squares = 0.0;
    std::int64_t n = 0;
    for (int pass = 0; pass < 20; ++pass) {
        std::vector<std::int16_t> dithered(2 * count);
        Interleave(right.data(), left.data(), dithered.data(), count, 0.9, &on);
        for (int k = 0; k < count; ++k) {
            const auto i = static_cast<std::size_t>(k);
            for (const auto& [sample, exact, rounded] :
                 {std::tuple{dithered[2 * i], left[i] * 0.9, plain[2 * i]},
                  std::tuple{dithered[2 * i + 1], right[i] * 0.9, plain[2 * i + 1]}}) {
                ASSERT_LE(std::abs(sample - rounded), 1);
                ASSERT_LT(std::abs(sample - exact), 1.5);
                sum += sample - exact;
                squares += (sample - exact) * (sample - exact);
                ++n;
            }
        }
    }
    EXPECT_NEAR(sum / n, 0.0, 0.01);
    EXPECT_NEAR(squares / n, 0.25, 0.01);
}

}  // namespace
}  // namespace qm::engine
