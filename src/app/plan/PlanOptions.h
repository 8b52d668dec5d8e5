#pragma once
// The options of a test plan's run:
//   QuillonMeter --run-plan PLAN.json [--junit OUT.xml] [--report OUT.pdf] [--settings FILE.ini]
//                [--dut SERIAL] [--operator NAME] [--validate] [--os-major N]
//                [--store [--name NAME] [--notes TEXT] [--library ADDRESS]]

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/faces/StoreOptions.h"
#include "plans/TestPlan.h"

namespace qm::app {

struct PlanOptions {
    std::string planFile;
    measure::TestPlan plan;
    std::string junitFile;   // empty: none
    std::string reportFile;  // the PDF report; empty: none
    std::string settingsFile;
    std::optional<int> osMajor;
    bool validate = false;  // check the plan against the devices' rate, run nothing
    StoreOptions store;     // --store: the run kept in the library with every step
};

// The rate the plan runs at: its device block's, else the one the settings start the devices
// at (`storedRateIndex`, the index the settings keep; an unknown one counts as 48000 Hz).
std::int32_t PlanRate(const measure::TestPlan& plan, const std::string& storedRateIndex);

// What keeps the plan from running at `rate`, one line each ("steps[2].sweep: ..."); none when
// every step's generator and sweep can be played there.
std::vector<std::string> PlanProblemsAtRate(const measure::TestPlan& plan, std::int32_t rate);

// A plan file larger than this is refused unread (bytes).
inline constexpr std::size_t kLargestPlanBytes = 1 << 20;

// Parses the arguments after the program name, the first being --run-plan, and reads the
// plan. On an error returns nothing and sets `error` to one line (for a broken plan: the step
// and the key).
std::optional<PlanOptions> ParsePlanOptions(std::span<const std::string_view> args, std::string& error);

}  // namespace qm::app
