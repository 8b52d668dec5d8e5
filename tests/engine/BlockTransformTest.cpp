// The block's transforms as 2048-point pairs against the plain 4096-point transform of the
// same zero-padded block: the same spectrum, and the same time signal back.

#include "engine/BlockTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/ComplexTransform.h"

namespace qm::engine {
namespace {

constexpr int kHalf = BlockTransform::kHalfLength;
constexpr int kFull = 2 * kHalf;

// Values like 16-bit samples, different on the two parts.
double Sample(std::uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(static_cast<std::int32_t>(seed >> 16) - 32768);
}

TEST(BlockTransformTest, ForwardGivesTheEvenAndOddBinsOfTheZeroPaddedBlock) {
    BlockTransform block;
    ComplexTransform full(12);
    std::uint32_t seed = 3;
    for (int n = 0; n < kFull; ++n) {
        const bool inBlock = n < kHalf;
        full.timeData()[2 * n] = inBlock ? Sample(seed) : 0.0;
        full.timeData()[2 * n + 1] = inBlock ? Sample(seed) : 0.0;
        if (inBlock) {
            block.timeData()[2 * n] = full.timeData()[2 * n];
            block.timeData()[2 * n + 1] = full.timeData()[2 * n + 1];
        }
    }
    const std::vector<double> input(block.timeData(), block.timeData() + 2 * kHalf);
    full.Forward();
    block.Forward();
    // Bins reach about 2048 x 32768 x 2; rounding errors stay many orders below one unit.
    constexpr double kTolerance = 1e-6;
    for (int m = 0; m < kHalf; ++m) {
        const double* even = full.frequencyData() + 4 * m;
        const double* odd = even + 2;
        ASSERT_NEAR(block.evenBins()[2 * m], even[0], kTolerance) << m;
        ASSERT_NEAR(block.evenBins()[2 * m + 1], even[1], kTolerance) << m;
        ASSERT_NEAR(block.oddBins()[2 * m], odd[0], kTolerance) << m;
        ASSERT_NEAR(block.oddBins()[2 * m + 1], odd[1], kTolerance) << m;
    }
    for (int i = 0; i < 2 * kHalf; ++i) {
        ASSERT_EQ(block.timeData()[i], input[static_cast<std::size_t>(i)]) << i;
    }
}

// Frames arrive left sample first and go in as right + i left; the peak is over the signed
// samples of both channels and never below 0.
TEST(BlockTransformTest, ForwardFramesLoadsRightPlusILeftAndReportsThePeak) {
    struct Case {
        std::int16_t leftPeak;
        std::int16_t rightPeak;
        std::int32_t largest;
    };
    for (const Case& c : {Case{1200, -5, 1200}, Case{-7, 32767, 32767}, Case{-32768, -1, 0}}) {
        std::vector<std::int16_t> frames(2 * kHalf);
        std::uint32_t seed = 5;
        for (int n = 0; n < kHalf; ++n) {  // small values, the peaks at frames 100 and 2047
            frames[static_cast<std::size_t>(2 * n)] = static_cast<std::int16_t>(-1 - (Sample(seed) < 0));
            frames[static_cast<std::size_t>(2 * n + 1)] = static_cast<std::int16_t>(-2 + (Sample(seed) < 0));
        }
        frames[200] = c.leftPeak;
        frames[2 * kHalf - 1] = c.rightPeak;
        BlockTransform loaded;
        BlockTransform reference;
        for (int n = 0; n < kHalf; ++n) {
            reference.timeData()[2 * n] = frames[static_cast<std::size_t>(2 * n + 1)];
            reference.timeData()[2 * n + 1] = frames[static_cast<std::size_t>(2 * n)];
        }
        reference.Forward();
        EXPECT_EQ(loaded.ForwardFrames(frames.data()), c.largest);
        for (int i = 0; i < 2 * kHalf; ++i) {
            ASSERT_EQ(loaded.timeData()[i], reference.timeData()[i]) << i;
            // The vector builds may fuse a product's parts differently in the two loads.
            ASSERT_NEAR(loaded.evenBins()[i], reference.evenBins()[i], 1e-6) << i;
            ASSERT_NEAR(loaded.oddBins()[i], reference.oddBins()[i], 1e-6) << i;
        }
    }
}

TEST(BlockTransformTest, InverseGivesAllPointsAndAddsToTheFirstHalf) {
    BlockTransform block;
    ComplexTransform full(12);
    std::uint32_t seed = 11;
    for (int k = 0; k < kFull; ++k) {  // any spectrum, not only that of a padded block
        const double re = Sample(seed) / 64.0;
        const double im = Sample(seed) / 64.0;
        full.frequencyData()[2 * k] = re;
        full.frequencyData()[2 * k + 1] = im;
        double* bins = k % 2 == 0 ? block.evenBins() : block.oddBins();
        bins[2 * (k / 2)] = re;
        bins[2 * (k / 2) + 1] = im;
    }
    const std::vector<double> evenBefore(block.evenBins(), block.evenBins() + 2 * kHalf);
    std::vector<double> addRe(kHalf), addIm(kHalf);
    for (int n = 0; n < kHalf; ++n) {
        addRe[static_cast<std::size_t>(n)] = 0.25 * n;
        addIm[static_cast<std::size_t>(n)] = -0.5 * n;
    }
    std::vector<double> lowRe(kHalf), lowIm(kHalf), highRe(kHalf), highIm(kHalf);
    full.Inverse();
    block.Inverse(addRe.data(), addIm.data(), lowRe.data(), lowIm.data(), highRe.data(), highIm.data());
    constexpr double kTolerance = 1e-6;
    for (int n = 0; n < kHalf; ++n) {
        const auto i = static_cast<std::size_t>(n);
        const double* y = full.timeData();
        ASSERT_NEAR(lowRe[i], y[2 * n] + addRe[i], kTolerance) << n;
        ASSERT_NEAR(lowIm[i], y[2 * n + 1] + addIm[i], kTolerance) << n;
        ASSERT_NEAR(highRe[i], y[2 * (n + kHalf)], kTolerance) << n;
        ASSERT_NEAR(highIm[i], y[2 * (n + kHalf) + 1], kTolerance) << n;
    }
    for (int i = 0; i < 2 * kHalf; ++i) {
        ASSERT_EQ(block.evenBins()[i], evenBefore[static_cast<std::size_t>(i)]) << i;
    }
}

}  // namespace
}  // namespace qm::engine
