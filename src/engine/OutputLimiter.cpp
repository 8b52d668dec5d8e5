#include "engine/OutputLimiter.h"

#include <cmath>

namespace qm::engine {

void LimitFrameLength(double* right, double* left, std::int32_t count) {
    // Compared as squares: one square root per block instead of one per frame.
    double longestSquared = 0.0;
    for (std::int32_t k = 0; k < count; ++k) {
        longestSquared = std::fmax(longestSquared, right[k] * right[k] + left[k] * left[k]);
    }
    const double longest = std::sqrt(longestSquared);
    if (longest <= kFullScale) {
        return;
    }
    const double scale = kFullScale / longest;
    for (std::int32_t k = 0; k < count; ++k) {
        right[k] *= scale;
        left[k] *= scale;
    }
}

void Interleave(const double* right, const double* left, std::int16_t* outBlock, std::int32_t count) {
    for (std::int32_t k = 0; k < count; ++k) {
        outBlock[2 * k] = static_cast<std::int16_t>(std::nearbyint(left[k]));
        outBlock[2 * k + 1] = static_cast<std::int16_t>(std::nearbyint(right[k]));
    }
}

}  // namespace qm::engine
