#pragma once
// The large readout's figures of one channel, as texts with their units: THD and THD+N in
// percent or dB, the fundamental's level in dBFS or, on a calibrated input, in dBV, dBu or
// volts RMS, and its frequency; "-" where there is no reading. Locale-free. Plain C++.

#include <string>

#include "engine/ChannelReadings.h"

namespace qm::engine {

enum class DistortionUnit { kPercent, kDb };
enum class LevelUnit { kDbfs, kDbv, kDbu, kVolts };

struct ReadoutFigures {
    std::string thd;
    std::string thdn;
    std::string level;
    std::string frequency;
};

// `fullScaleVrms`: the volts RMS of a full-scale sine at this input; a level unit in volts on
// an input that is not calibrated gives the level in dBFS.
ReadoutFigures MakeReadoutFigures(const ChannelReadings& readings, double fullScaleVrms,
                                  DistortionUnit distortion, LevelUnit level);

// The unit's name as the readout shows it: "%", "dB", "dBFS", "dBV", "dBu", "V".
const char* UnitName(DistortionUnit unit);
const char* UnitName(LevelUnit unit);

}  // namespace qm::engine
