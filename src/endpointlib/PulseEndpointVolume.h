#pragma once
// The sound server's volume of one sink or source as an endpoint volume, per channel in dB.
// Every call asks the server, so changes made elsewhere are seen. The range is -96 dB (which
// stands for silence: a volume of 0 reads as -96 dB and -96 dB or below sets 0) to 0 dB (the
// server's normal volume); levels up to +11 dB (the server's usual upper limit) are accepted
// too, so that a louder level found at open can be put back.

#include <memory>
#include <string>

#include "endpointlib/EndpointPlatform.h"

namespace tarvi {

class PulseConnection;

class PulseEndpointVolume final : public EndpointVolume {
  public:
    PulseEndpointVolume(std::shared_ptr<PulseConnection> connection, bool isSource, std::string name);

    Result GetChannelCount(std::uint32_t& count) override;
    Result GetVolumeRange(float& minDb, float& maxDb, float& stepDb) override;
    // The loudest channel; setting it scales every channel and keeps the balance.
    Result GetMasterLevel(float& db) override;
    Result SetMasterLevel(float db) override;
    Result GetChannelLevel(std::uint32_t channel, float& db) override;
    Result SetChannelLevel(std::uint32_t channel, float db) override;
    Result GetMute(bool& muted) override;
    Result SetMute(bool muted) override;

    static float VolumeToDb(std::uint32_t volume);
    static std::uint32_t DbToVolume(float db);

  private:
    std::shared_ptr<PulseConnection> connection_;
    bool isSource_;
    std::string name_;
};

}  // namespace tarvi
