#pragma once
// The mixer control over mixer devices kept in memory (MemoryMixerDevice), in the order
// given: the tests' mixers. Two MemoryMixers may share devices, as the program's two mixer
// controls share the cards.

#include "mixer/DeviceMixer.h"
#include "mixer/MemoryMixerDevice.h"

namespace qm::mixer {

class MemoryMixer : public DeviceMixer {
  public:
    explicit MemoryMixer(std::vector<std::shared_ptr<MemoryMixerDevice>> devices);
};

}  // namespace qm::mixer
