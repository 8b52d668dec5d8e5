/*
 * Hands DeviceMixer a list function that converts the shared memory devices to base pointers.
 */
#include "mixer/MemoryMixer.h"

namespace qm::mixer {

MemoryMixer::MemoryMixer(std::vector<std::shared_ptr<MemoryMixerDevice>> devices)
    : DeviceMixer([devices = std::move(devices)] {
          return std::vector<std::shared_ptr<MixerDevice>>(devices.begin(), devices.end());
      }) {}

}  // namespace qm::mixer
