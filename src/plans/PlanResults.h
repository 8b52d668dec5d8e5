#pragma once
// What a step of a test plan measured and how its limits judged it, and the step as one line
// of JSON. Plain C++.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/JsonWriter.h"
#include "measure/SweepRun.h"
#include "plans/PlanValues.h"
#include "plans/TestPlan.h"

namespace qm::measure {

struct LimitResult {
    PlanLimit limit;
    // The reading; for a sweep the row's value furthest past (or nearest to) the bound.
    ReadingValue value;
    std::optional<double> atHz;  // a sweep: the frequency of the row of `value`
    bool pass = false;
    std::string note;  // why it fails when no value could be judged
};

struct StepResult {
    std::size_t index = 0;  // from 0
    std::string name;
    StepMeasure measure = StepMeasure::kReadings;
    std::string error;  // not empty: the step could not run, and fails
    ReadingValues values;
    std::vector<SweepRow> rows;
    std::vector<LimitResult> limits;
    double seconds = 0.0;

    bool passed() const;
};

// A whole run of a plan.
struct PlanRunResult {
    std::string planName;
    std::string startedAt;  // local time, ISO 8601 without a zone ("2026-12-18T22:40:00")
    std::vector<StepResult> steps;
    std::vector<std::string> skipped;  // the names of the steps after them that did not run
    // What the run was made with, as the JUnit file's <properties> name them (devices, rate,
    // format, program version, calibration, plan file, DUT serial, operator), in this order.
    std::vector<std::pair<std::string, std::string>> properties;

    bool passed() const;
};

// A reading with no value fails its limit, as does a sweep limit that no row falls under.
LimitResult JudgeLimit(const PlanLimit& limit, const ReadingValues& values,
                       const std::vector<SweepRow>& rows);
// Judges every limit of `step` on `result`'s values and rows (nothing when it has an error).
void JudgeLimits(const PlanStep& step, StepResult& result);

// "left.thd_percent max 0.01", "thd_percent of left from 20 Hz to 20000 Hz max 0.05".
std::string LimitText(const PlanLimit& limit);
// "left.thd_percent is 0.02, above max 0.01".
std::string LimitFailureText(const LimitResult& result);
// A value as a person reads it: "0.0123", "true", "no value".
std::string ValueText(const ReadingValue& value);

// The rows of a sweep as a JSON array of objects: "channel", "settled" and the columns of
// RowNumbers (null where a row has no value).
JsonArray SweepRowsJson(const std::vector<SweepRow>& rows);

// {"step": N (from 1), "name", "measure", "pass", "error" (null when it ran), "seconds",
// "values" or "rows", "limits": [{the limit's own keys, "value", "pass"}]}.
std::string StepResultJson(const StepResult& result);

}  // namespace qm::measure
