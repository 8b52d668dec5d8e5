#pragma once
// A test plan: named steps, each setting the generator, waiting for the path to settle, taking
// one measurement (the standard readings, a frequency or level sweep, the sound-path check,
// or one of a converter's figures) and judging its values against limits. Read from JSON text:
//   {"name": "...", "device": {"rate": 48000, "format": "24"}, "dut": "SERIAL",
//    "operator": "NAME", "steps": [{"name": "...", "generator": {...}, "settle_s": 1.0,
//     "measure": "readings" | "sweep-frequency" | "sweep-level" | "check-path" |
//                "dynamic-range" | "idle-noise" | "crosstalk" | "channel-match" | "linearity",
//     "sweep": {...}, "limits": [...]}]}
// Plain C++.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "measure/FigureRun.h"
#include "requests/GeneratorRequest.h"

namespace qm::measure {

enum class StepMeasure {
    kReadings,
    kFrequencySweep,
    kLevelSweep,
    kPathCheck,
    kDynamicRange,
    kIdleNoise,
    kCrosstalk,
    kChannelMatch,
    kLinearity
};

// "readings", "sweep-frequency", "sweep-level", "check-path", and the figures' names
// (FigureName).
const char* StepMeasureName(StepMeasure measure);
// The converter figure a step measures; nothing for the other measurements.
std::optional<Figure> StepFigure(StepMeasure measure);

// A bound on one reading of the step's measurement ("left.thd_percent", "bit_exact"): a
// number between `min` and `max` (either may be left out), or a value equal to `equals`.
struct ReadingLimit {
    std::string reading;
    std::optional<double> min;
    std::optional<double> max;
    std::optional<std::variant<double, bool>> equals;
};

// A bound on one column of a sweep's rows, on one channel or both, over the rows whose
// frequency lies from `fromHz` to `toHz` (both included; left out: no bound).
struct RowLimit {
    std::string column;
    std::optional<int> channel;  // 0 left, 1 right; left out: both
    std::optional<double> fromHz;
    std::optional<double> toHz;
    std::optional<double> min;
    std::optional<double> max;
};

using PlanLimit = std::variant<ReadingLimit, RowLimit>;

struct PlanStep {
    std::string name;
    std::optional<GeneratorRequest> generator;
    double settleSeconds = 1.0;
    StepMeasure measure = StepMeasure::kReadings;
    std::optional<SweepRequest> sweep;  // the sweep steps' settings
    std::vector<PlanLimit> limits;
};

// The devices' stream as the plan runs it; each part left out stays as the settings have it.
struct PlanDevice {
    std::optional<std::int32_t> rate;   // one of the sample rates the devices offer
    std::optional<std::string> format;  // "16", "24" or "32f"
};

struct TestPlan {
    std::string name;
    PlanDevice device;
    std::string dut;  // the device under test's serial; empty: not given
    std::string op;   // the operator; empty: not given
    std::vector<PlanStep> steps;
};

inline constexpr double kLongestSettleSeconds = 3600.0;

// A plan that cannot be read; the message names the step (its number from 1 and its name,
// when it has one) and the key.
class PlanError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

// Throws PlanError.
TestPlan ReadTestPlan(std::string_view text);

}  // namespace qm::measure
