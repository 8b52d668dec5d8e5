#pragma once
// What a mixer device holds: its destinations, their lines and the lines' controls, by name
// and kind. A device's own adapter (ALSA, memory) builds it; DeviceMixer walks it.

#include <cstdint>
#include <string>
#include <vector>

#include "mixer/MixerControl.h"

namespace qm::mixer {

struct MixerControlInfo {
    std::string name;
    MixerKind kind = MixerKind::kVolumeControl;
    bool isSwitch = false;      // values 0 and 1; otherwise a level 0..65535
    std::int32_t channels = 2;  // 1 or 2
};

struct MixerLineInfo {
    std::string name;
    MixerKind kind = MixerKind::kOtherSource;
    std::vector<MixerControlInfo> controls;
};

struct MixerDestinationInfo {
    std::string name;
    MixerKind kind = MixerKind::kSpeakersDestination;
    std::vector<MixerLineInfo> lines;
};

using MixerLayout = std::vector<MixerDestinationInfo>;

// The kind of a line from its name: microphone, line input, CD, wave (PCM) or other.
MixerKind SourceKindOf(const std::string& lineName);

}  // namespace qm::mixer
