#pragma once
// The real platform of the endpoint library on Linux. Endpoints are the sound server's sinks
// (playback) and sources (capture, monitors included) that are available, then the built-in
// loopback card's output and input. Identifiers contain the device's stable GUID text (the
// same text the program's device lists give the device), and the current default endpoint's
// identifier also contains the GUID text of the lists' default entry. Endpoint volume is the
// server's volume of the sink or source; the topology comes from the ALSA mixer of the card
// behind it, or has no controls when there is no card. One server connection is shared by
// everything obtained from it and closes when the last of them is released; without a server
// only the loopback card is there.

#include <memory>

#include "endpointlib/EndpointPlatform.h"

namespace tarvi {

class LoopbackCard;
class PulseConnection;

class LinuxPlatform : public EndpointPlatform {
  public:
    LinuxPlatform();
    ~LinuxPlatform() override;

    // Never fails: an unreachable server leaves the loopback card alone.
    Result CreateEnumerator(std::shared_ptr<DeviceEnumerator>& enumerator) override;

  private:
    std::shared_ptr<LoopbackCard> loopback_;
    std::weak_ptr<PulseConnection> connection_;
};

}  // namespace tarvi
