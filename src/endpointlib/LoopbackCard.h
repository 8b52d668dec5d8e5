#pragma once
// The built-in loopback card as an endpoint pair of the platform: an output and an input that
// are always present, with a small fixed topology that has every kind of control (tone
// levels, line and microphone monitoring with mutes, microphone boost, no-monitor switch).
// Its levels live in memory for as long as the process runs, so what the level dialogs set
// stays set while the library is open and is restored at close like any card's. The output's
// and the input's endpoint levels and the output's mute are also written to the process's
// loopback level block when the program that loaded the library has one, so that the
// program's built-in card plays and captures at those levels.

#include <memory>

#include "common/LoopbackLevels.h"

#include "endpointlib/CardLayout.h"
#include "endpointlib/MemoryEndpointVolume.h"
#include "endpointlib/MemoryLevelControl.h"
#include "endpointlib/MemorySwitchControl.h"

namespace tarvi {

class LoopbackCard {
  public:
    LoopbackCard();

    std::shared_ptr<EndpointVolume> OutputVolume() const { return outputVolume_; }
    std::shared_ptr<EndpointVolume> InputVolume() const { return inputVolume_; }
    std::shared_ptr<DeviceTopology> Topology(bool capture) const { return layout_.Build(capture); }

  private:
    std::shared_ptr<EndpointVolume> outputVolume_;
    std::shared_ptr<EndpointVolume> inputVolume_;
    CardLayout layout_;
};

}  // namespace tarvi
