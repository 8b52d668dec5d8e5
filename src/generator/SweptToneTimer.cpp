#include "generator/SweptToneTimer.h"

namespace qm::generator {

void SweptToneTimer::SetEnabled(bool enabled) {
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    due_ = 0;
    remainder_ = 0;
}

std::int64_t SweptToneTimer::TakeDueTicks() {
    const std::int64_t due = due_;
    due_ = 0;
    return due;
}

void SweptToneTimer::CountFrames(std::int32_t frames, std::int32_t sampleRate) {
    if (!enabled_ || frames <= 0 || sampleRate <= 0) {
        return;
    }
    // frames x 1000 / sampleRate ms, carried in whole ticks and a remainder below one; the
    // remainder of an earlier rate is kept, below one tick, if the rate changes.
    const std::int64_t counted = remainder_ + std::int64_t{frames} * 1000 / kIntervalMs;
    due_ += counted / sampleRate;
    remainder_ = counted % sampleRate;
}

}  // namespace qm::generator
