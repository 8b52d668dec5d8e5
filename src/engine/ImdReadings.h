#pragma once
// The intermodulation readings of one channel over one analysis (see ImdAnalysis). A reading
// without a value (no pair of the kind's tones, a product beyond the band of the rate, too few
// blocks to part the products and tell the noise between them) is NaN.

#include <array>
#include <cmath>
#include <cstdint>

#include "engine/ChannelReadings.h"
#include "generator/ImdSignal.h"

namespace qm::engine {

inline constexpr std::int32_t kImdOrders = 4;  // SMPTE and DIN: f2 +- n f1, n = 1 .. 4
inline constexpr std::int32_t kMaxImdProducts = 2 * kImdOrders;

// One product: its frequency and its level relative to the tone f2.
struct ImdProduct {
    double hz = kNoReading;
    double dbc = kNoReading;
};

struct ImdReadings {
    generator::ImdKind kind = generator::ImdKind::kSmpte;
    double f1Hz = kNoReading;  // the tones as found in the spectrum
    double f2Hz = kNoReading;
    double f1Dbfs = kNoReading;
    double f2Dbfs = kNoReading;
    // SMPTE and DIN: 100 x sqrt(sum over n of (A(f2 - n f1) + A(f2 + n f1))^2) / A(f2).
    double imdPercent = kNoReading;
    double imdDb = kNoReading;
    // CCIF: 100 x A(f2 - f1) / (A(f1) + A(f2)) and 100 x (A(2 f1 - f2) + A(2 f2 - f1)) /
    // (A(f1) + A(f2)).
    double d2Percent = kNoReading;
    double d2Db = kNoReading;
    double d3Percent = kNoReading;
    double d3Db = kNoReading;
    // SMPTE and DIN: f2 - f1, f2 + f1, f2 - 2 f1, ..., f2 + 4 f1; CCIF: f2 - f1, 2 f1 - f2,
    // 2 f2 - f1.
    std::array<ImdProduct, kMaxImdProducts> products{};
    std::int32_t productCount = 0;

    bool hasReading() const { return !std::isnan(f2Hz); }
};

}  // namespace qm::engine
