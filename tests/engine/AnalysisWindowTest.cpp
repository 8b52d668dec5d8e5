// The analysis window against its definition, summed term by term in extended precision, at
// lengths the standard analysis uses (multiples of 2048, up to 76 blocks) and at lengths that
// are not multiples of 4, whose cosines are all computed rather than mirrored.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/AnalysisWindow.h"

namespace qm::engine {
namespace {

constexpr std::array<long double, 7> kTerms = {0.27105140069342L, 0.43329793923448L, 0.21812299954311L,
                                               0.06592544638803L, 0.01081174209837L, 0.00077658482522L,
                                               0.00001388721735L};
constexpr long double kPi = 3.141592653589793238462643383279502884L;

long double Definition(std::int64_t n, std::int64_t length) {
    long double w = 0.0L;
    for (std::size_t j = 0; j < kTerms.size(); ++j) {
        const auto turn = static_cast<long double>(static_cast<std::int64_t>(j) * n % length);
        w += (j % 2 == 0 ? 1.0L : -1.0L) * kTerms[j] * std::cos(2.0L * kPi * turn / length);
    }
    return w;
}

TEST(AnalysisWindow, EveryPointIsTheDefinitionWithinRoundingAndTheWindowIsExactlySymmetric) {
    for (const std::int32_t length : {7, 30, 12, 2048, 38912, 155648}) {
        SCOPED_TRACE(length);
        std::vector<double> window(static_cast<std::size_t>(length));
        std::vector<double> scratch(static_cast<std::size_t>(length));
        FillAnalysisWindow(window.data(), length, scratch.data());
        double worst = 0.0;
        for (std::int32_t n = 0; n < length; ++n) {
            const auto error = std::abs(static_cast<long double>(window[static_cast<std::size_t>(n)]) -
                                        Definition(n, length));
            worst = std::max(worst, static_cast<double>(error));
        }
        EXPECT_LT(worst, 6e-16);  // under 3 units in the last place of 1
        if (length % 4 == 0) {
            for (std::int32_t n = 1; n < length; ++n) {
                ASSERT_EQ(window[static_cast<std::size_t>(n)], window[static_cast<std::size_t>(length - n)])
                    << n;
            }
        }
    }
}

}  // namespace
}  // namespace qm::engine
