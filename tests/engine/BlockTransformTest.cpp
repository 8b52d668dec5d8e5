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
