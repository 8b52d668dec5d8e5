#pragma once
// Doubles in sample units to 16-bit samples, inline: the sound paths convert every sample.

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace qm {

// The whole number nearest to x in the current rounding mode (to nearest, halves to even, as
// nearbyint), clipped to the 16-bit range. Adding 1.5 x 2^52 to the clipped value leaves that
// number in two's complement in the low bits of the sum's representation, without a library
// call.
inline std::int16_t RoundToSample(double x) {
    constexpr double kRoundingShift = 6755399441055744.0;
    const double shifted = std::clamp(x, -32768.0, 32767.0) + kRoundingShift;
    std::int64_t bits = 0;
    std::memcpy(&bits, &shifted, sizeof bits);
    return static_cast<std::int16_t>(bits);
}

}  // namespace qm
