#pragma once
// A per-channel level kept in memory: the built-in loopback card's tone and monitoring levels
// (they keep their values for as long as the process runs) and the parts of described
// topologies. A level outside the range (or not a number) is refused with kInvalidArgument,
// as hardware controls refuse it.

#include <vector>

#include "endpointlib/EndpointPlatform.h"

namespace tarvi {

// A control's range in dB.
struct DbRange {
    float minDb = -96.0f;
    float maxDb = 0.0f;
    float stepDb = 0.5f;
};

class MemoryLevelControl : public LevelControl {
  public:
    MemoryLevelControl(std::uint32_t channels, DbRange range, float initialDb);
    Result GetChannelCount(std::uint32_t& count) override;
    Result GetLevelRange(std::uint32_t channel, float& minDb, float& maxDb, float& stepDb) override;
    Result GetLevel(std::uint32_t channel, float& db) override;
    Result SetLevel(std::uint32_t channel, float db) override;

  private:
    DbRange range_;
    std::vector<float> levels_;
};

}  // namespace tarvi
