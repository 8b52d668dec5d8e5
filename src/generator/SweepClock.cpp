#include "generator/SweepClock.h"

namespace qm::generator {

void SweepClock::Start(std::int64_t nowMs) {
    started_ = true;
    lastMs_ = nowMs;
}

std::int32_t SweepClock::Advance(std::int64_t nowMs) {
    if (!started_ || nowMs < lastMs_) {
        // First event, or a clock that went back (it should not): start counting from here.
        Start(nowMs);
        return 0;
    }
    const std::int64_t due = nowMs - lastMs_;
    const auto ticks = static_cast<std::int32_t>(due < kMaxTicksPerEvent ? due : kMaxTicksPerEvent);
    for (std::int32_t t = 0; t < ticks; ++t) {
        generator_.SweepTick();
    }
    // The time not made up beyond the cap is dropped, not carried to later events.
    lastMs_ = nowMs;
    return ticks;
}

}  // namespace qm::generator
