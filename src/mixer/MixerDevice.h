#pragma once
// One device of a mixer: its layout and the values of its controls. The ALSA adapter reads
// and writes the card's elements; the memory device keeps them. Window thread only; a
// failing read or write throws MixerError.

#include <cstdint>
#include <string>
#include <vector>

#include "mixer/MixerLayout.h"

namespace qm::mixer {

class MixerDevice {
  public:
    virtual ~MixerDevice() = default;
    virtual std::string Name() = 0;
    // Built on the first call; throws MixerError when the device cannot be read.
    virtual const MixerLayout& Layout() = 0;
    // One value per channel of the control at `at` (indexes checked by the caller): levels
    // 0..65535, switches 0 or 1.
    virtual std::vector<std::int32_t> Read(const MixerIndexes& at) = 0;
    // `values` holds one value per channel, already in range.
    virtual void Write(const MixerIndexes& at, const std::vector<std::int32_t>& values) = 0;
};

}  // namespace qm::mixer
