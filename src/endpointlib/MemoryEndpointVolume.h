#pragma once
// An endpoint volume kept in memory: the built-in loopback card's output and input levels. A
// level outside the range (or not a number) is refused with kInvalidArgument.

#include <vector>

#include "endpointlib/MemoryLevelControl.h"

namespace tarvi {

class MemoryEndpointVolume : public EndpointVolume {
  public:
    MemoryEndpointVolume(std::uint32_t channels, DbRange range, float initialDb);
    Result GetChannelCount(std::uint32_t& count) override;
    Result GetVolumeRange(float& minDb, float& maxDb, float& stepDb) override;
    // The master level is the loudest channel; setting it moves every channel by the same dB.
    Result GetMasterLevel(float& db) override;
    Result SetMasterLevel(float db) override;
    Result GetChannelLevel(std::uint32_t channel, float& db) override;
    Result SetChannelLevel(std::uint32_t channel, float db) override;
    Result GetMute(bool& muted) override;
    Result SetMute(bool muted) override;

  private:
    bool InRange(float db) const;

    DbRange range_;
    std::vector<float> levels_;
    bool muted_ = false;
};

}  // namespace tarvi
