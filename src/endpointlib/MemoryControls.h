#pragma once
// Controls and an endpoint volume that keep their values in memory: the built-in loopback
// card's controls (they keep their levels for as long as the process runs) and the parts of
// described topologies. A set outside the control's range is refused with kInvalidArgument,
// as hardware controls refuse it.

#include <vector>

#include "endpointlib/EndpointPlatform.h"

namespace tarvi {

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

class MemorySwitchControl : public SwitchControl {
  public:
    explicit MemorySwitchControl(bool initial) : on_(initial) {}
    Result GetState(bool& on) override {
        on = on_;
        return kOk;
    }
    Result SetState(bool on) override {
        on_ = on;
        return kOk;
    }

  private:
    bool on_;
};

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
