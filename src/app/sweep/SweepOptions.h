#pragma once
// The options of the command-line sweeps:
//   QuillonMeter --sweep-frequency OUT.csv [--method stepped|swept] [--from HZ] [--to HZ]
//                [--points-per-octave N] [--seconds S] [--level DBFS] [--response OUT.csv]
//                [--settings FILE.ini] [--os-major N]
//   QuillonMeter --sweep-level OUT.csv [--frequency HZ | --imd smpte|din|ccif] [--from DBFS]
//                [--to DBFS] [--step DB] [--settings FILE.ini] [--os-major N]
// both with the standard readings' conventions (--bandwidth, --highpass, --weighting,
// --thdn-reference; the stepped method only: a swept sine reads its harmonics its own way).
// each also with --store [--name NAME] [--dut SERIAL] [--operator NAME] [--notes TEXT]
// [--library ADDRESS] (StoreOptions.h).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ReadingConventions.h"
#include "app/faces/StoreOptions.h"
#include "generator/ImdSignal.h"
#include "measure/SweepPlan.h"
#include "measure/SweptSine.h"

namespace qm::app {

enum class SweepKind { kFrequency, kLevel };
// How a frequency sweep measures: a tone at each point, or one synchronized swept sine.
enum class SweepMethod { kStepped, kSwept };

struct SweepOptions {
    SweepKind kind = SweepKind::kFrequency;
    std::string output;  // the CSV file
    SweepMethod method = SweepMethod::kStepped;
    measure::FrequencySweepSettings frequency;
    double sweptSeconds = measure::SweptSineSettings{}.seconds;
    std::string response;           // the dense response's CSV file; empty: none
    bool frequencyToGiven = false;  // without --to the sweep ends at the band's top
    measure::LevelSweepSettings level;
    // A level sweep of this intermodulation pair instead of one sine (--frequency is refused with it).
    std::optional<generator::ImdKind> imd;
    std::string settingsFile;  // empty: the user's store
    std::optional<int> osMajor;
    // The standard readings' band, weighting and THD+N reference given for the run; the others
    // as stored.
    engine::ConventionChoices conventions;
    StoreOptions store;  // --store: the measurement kept in the library too
};

// Parses the arguments after the program name, the first being --sweep-frequency or
// --sweep-level. Refuses what can make no sweep at any sample rate (the band checked at its
// widest, 20 Hz to 20000 Hz), a value given twice, and an output that exists and is not a
// regular file. On an error returns nothing and sets `error` to one line.
std::optional<SweepOptions> ParseSweepOptions(std::span<const std::string_view> args, std::string& error);

// The sweep's points at the devices' rate. Throws measure::SweepSettingsError.
std::vector<measure::SweepPoint> SweepPointsOf(const SweepOptions& options, std::int32_t sampleRate);
// The swept sine of the options at the devices' rate (without --to it ends at the band's top).
// Throws measure::SweepSettingsError.
measure::SweptSineSettings SweptSettingsOf(const SweepOptions& options, std::int32_t sampleRate);

}  // namespace qm::app
