#pragma once
// The snapshot text of a mixer device's levels, our own format:
//
//   QMMIXER1|<destination>/<line>/<control>=<value>[,<value>]|...
//
// "QMMIXER1" names the format and its version 1. One entry per control of the device, in
// layout order, named by the destination's, the line's and the control's names (so a text
// fits the same card after its indexes moved) with one decimal value per channel: a level
// 0..65535 or a switch 0 or 1. In names, '%', '|', '/', '=' and ',' are written as '%'
// and two hexadecimal digits. Applying a text sets each entry whose names are found on the
// device and whose values are whole, in range and as many as the control's channels; any
// other entry is skipped whole. A text of another format or version is ignored.

#include <string>

#include "mixer/MixerDevice.h"

namespace qm::mixer {

std::string TakeMixerSnapshot(MixerDevice& device);
// Returns the number of entries applied.
int ApplyMixerSnapshot(MixerDevice& device, const std::string& text);

}  // namespace qm::mixer
