/*
 * Keeps one dB value per channel plus a mute flag, and derives the master level from the channels
 * instead of storing it. Channel and master sets therefore work on the same values and cannot
 * drift apart. The mute flag is independent: changing it leaves the levels as they were.
 */
#include "endpointlib/MemoryEndpointVolume.h"

#include <algorithm>

namespace tarvi {

MemoryEndpointVolume::MemoryEndpointVolume(std::uint32_t channels, DbRange range, float initialDb)
    : range_(range), levels_(channels, initialDb) {}

// Both comparisons are false for a NaN, so it counts as out of range.
bool MemoryEndpointVolume::InRange(float db) const {
    return db >= range_.minDb && db <= range_.maxDb;
}

Result MemoryEndpointVolume::GetChannelCount(std::uint32_t& count) {
    count = static_cast<std::uint32_t>(levels_.size());
    return kOk;
}

Result MemoryEndpointVolume::GetVolumeRange(float& minDb, float& maxDb, float& stepDb) {
    minDb = range_.minDb;
    maxDb = range_.maxDb;
    stepDb = range_.stepDb;
    return kOk;
}

Result MemoryEndpointVolume::GetMasterLevel(float& db) {
    // max_element on no channels would give the end iterator, which must not be dereferenced.
    if (levels_.empty()) {
        return kFail;
    }
    db = *std::max_element(levels_.begin(), levels_.end());
    return kOk;
}

Result MemoryEndpointVolume::SetMasterLevel(float db) {
    if (levels_.empty() || !InRange(db)) {
        return kInvalidArgument;
    }
    const float shift = db - *std::max_element(levels_.begin(), levels_.end());
    for (float& level : levels_) {
        // Levels of -10 and -20 set to -90 shift by -80, giving -90 and -96 (clamped from -100).
        // The clamp shrinks the difference for good: going back to -10 then yields -10 and -16.
        level = std::clamp(level + shift, range_.minDb, range_.maxDb);
    }
    return kOk;
}

Result MemoryEndpointVolume::GetChannelLevel(std::uint32_t channel, float& db) {
    if (channel >= levels_.size()) {
        return kInvalidArgument;
    }
    db = levels_[channel];
    return kOk;
}

Result MemoryEndpointVolume::SetChannelLevel(std::uint32_t channel, float db) {
    if (channel >= levels_.size() || !InRange(db)) {
        return kInvalidArgument;
    }
    levels_[channel] = db;
    return kOk;
}

Result MemoryEndpointVolume::GetMute(bool& muted) {
    muted = muted_;
    return kOk;
}

Result MemoryEndpointVolume::SetMute(bool muted) {
    muted_ = muted;
    return kOk;
}

}  // namespace tarvi
