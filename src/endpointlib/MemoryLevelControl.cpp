/*
 * Stores one dB level per channel, with a single range for all of them. The channel count is fixed
 * at construction, and a refused call leaves both the stored level and the caller's outputs
 * untouched.
 */
#include "endpointlib/MemoryLevelControl.h"

namespace tarvi {

// The initial level is not checked against the range, so the caller must pass one that lies inside
// it.
MemoryLevelControl::MemoryLevelControl(std::uint32_t channels, DbRange range, float initialDb)
    : range_(range), levels_(channels, initialDb) {}

Result MemoryLevelControl::GetChannelCount(std::uint32_t& count) {
    count = static_cast<std::uint32_t>(levels_.size());
    return kOk;
}

Result MemoryLevelControl::GetLevelRange(std::uint32_t channel, float& minDb, float& maxDb, float& stepDb) {
    if (channel >= levels_.size()) {
        return kInvalidArgument;
    }
    minDb = range_.minDb;
    maxDb = range_.maxDb;
    stepDb = range_.stepDb;
    return kOk;
}

Result MemoryLevelControl::GetLevel(std::uint32_t channel, float& db) {
    if (channel >= levels_.size()) {
        return kInvalidArgument;
    }
    db = levels_[channel];
    return kOk;
}

Result MemoryLevelControl::SetLevel(std::uint32_t channel, float db) {
    // Written as a negated range test so that a level that is not a number is refused too.
    if (channel >= levels_.size() || !(db >= range_.minDb && db <= range_.maxDb)) {
        return kInvalidArgument;
    }
    // Stored as given, not rounded to the step: -12.3 stays -12.3 with a 1.5 dB step.
    levels_[channel] = db;
    return kOk;
}

}  // namespace tarvi
