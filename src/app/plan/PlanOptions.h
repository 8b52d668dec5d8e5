#pragma once
// The options of a test plan's run:
//   QuillonMeter --run-plan PLAN.json [--junit OUT.xml] [--report OUT.pdf] [--settings FILE.ini]
//                [--os-major N] [--store [--name NAME] [--dut SERIAL] [--operator NAME]
//                [--notes TEXT] [--library ADDRESS]]

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/faces/StoreOptions.h"
#include "measure/TestPlan.h"

namespace qm::app {

struct PlanOptions {
    std::string planFile;
    measure::TestPlan plan;
    std::string junitFile;   // empty: none
    std::string reportFile;  // the PDF report; empty: none
    std::string settingsFile;
    std::optional<int> osMajor;
    StoreOptions store;  // --store: the run kept in the library with every step
};

// A plan file larger than this is refused unread (bytes).
inline constexpr std::size_t kLargestPlanBytes = 1 << 20;

// Parses the arguments after the program name, the first being --run-plan, and reads the
// plan. On an error returns nothing and sets `error` to one line (for a broken plan: the step
// and the key).
std::optional<PlanOptions> ParsePlanOptions(std::span<const std::string_view> args, std::string& error);

}  // namespace qm::app
