#pragma once
// The program's table of mixer-control references: where each of the fourteen controls the
// level dialogs use sits on its mixer, and its last value. Filled by SoundControls.

#include <array>
#include <cstdint>
#include <string>

#include "mixer/MixerControl.h"

namespace qm::levels {

inline constexpr std::uint16_t kControlNotFound = 65535;  // line index of a control not found

struct MixerControlRef {
    std::int16_t destination = 0;
    std::uint16_t line = kControlNotFound;
    std::int16_t control = 0;
    // A level in percent (0..100), or a switch: 0, 1, 2 = not available. The speaker entries
    // of the endpoint path hold the raw mixer value (0..65535).
    float value = 0.0f;
    std::string identification;  // the control's name, as the search found it

    bool found() const { return line != kControlNotFound; }
    mixer::MixerIndexes indexes() const { return {destination, line, control}; }
};

// The entries, by their place in the table.
enum MixerEntry : std::size_t {
    kMicRecordLevel = 0,
    kMicSelect = 1,
    kBoost = 2,
    kLineRecordLevel = 3,
    kLineSelect = 4,
    kMasterLevel = 5,  // the endpoint path's speaker volume
    kMasterMute = 6,   // the endpoint path's speaker mute
    kWaveLevel = 7,
    kWaveMute = 8,
    kMicPlayLevel = 9,
    kMicPlayMute = 10,
    kLinePlayLevel = 11,
    kLinePlayMute = 12,
    kMonitor = 13,
};

using MixerControlTable = std::array<MixerControlRef, 14>;

// Percent to mixer units: × 655.35, rounded halves to even.
std::int32_t MixerUnitsFromPercent(double percent);

}  // namespace qm::levels
