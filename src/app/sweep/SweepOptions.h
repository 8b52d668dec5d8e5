#pragma once
// The options of the command-line sweeps:
//   QuillonMeter --sweep-frequency OUT.csv [--from HZ] [--to HZ] [--points-per-octave N]
//                [--level DBFS] [--settings FILE.ini] [--os-major N]
//   QuillonMeter --sweep-level OUT.csv [--frequency HZ] [--from DBFS] [--to DBFS] [--step DB]
//                [--settings FILE.ini] [--os-major N]

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "measure/SweepPlan.h"

namespace qm::app {

enum class SweepKind { kFrequency, kLevel };

struct SweepOptions {
    SweepKind kind = SweepKind::kFrequency;
    std::string output;  // the CSV file
    measure::FrequencySweepSettings frequency;
    bool frequencyToGiven = false;  // without --to the sweep ends at the band's top
    measure::LevelSweepSettings level;
    std::string settingsFile;  // empty: the user's store
    std::optional<int> osMajor;
};

// Parses the arguments after the program name, the first being --sweep-frequency or
// --sweep-level. Refuses what can make no sweep at any sample rate (the band checked at its
// widest, 20 Hz to 20000 Hz), a value given twice, and an output that exists and is not a
// regular file. On an error returns nothing and sets `error` to one line.
std::optional<SweepOptions> ParseSweepOptions(std::span<const std::string_view> args, std::string& error);

// The sweep's points at the devices' rate. Throws measure::SweepSettingsError.
std::vector<measure::SweepPoint> SweepPointsOf(const SweepOptions& options, std::int32_t sampleRate);

}  // namespace qm::app
