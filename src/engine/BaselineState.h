#pragma once
// The readings that the baseline captures and the baseline the meter subtracts. Owned by
// the engine; the baseline and automatic-frequency handlers change it between blocks.

#include <array>
#include <cstdint>

namespace qm::engine {

inline constexpr int kOrders = 8;  // order n = 1..8 at index n - 1: harmonics 2 to 9

struct BaselineState {
    // Latest published readings: THD percent as shown (four decimals, "N/A" as 0) and the
    // last computed harmonic level in dB per order.
    std::array<double, kOrders> currentThd{};
    std::array<double, kOrders> currentDb{};
    // Captured baseline per order, percent and dB.
    std::array<double, kOrders> baselineThd{};
    std::array<double, kOrders> baselineDb{};
    std::int32_t baselineApplied = 0;  // 1: subtract baselineThd from the published THD
};

}  // namespace qm::engine
