#pragma once
// --run-plan PLAN.json [--junit OUT.xml] [--report OUT.pdf] [--settings FILE.ini] [--os-major N]:
// reads the plan (exit code 2 with a message naming the step and the key when it cannot be
// read) and runs the program headless with it (app/plan/PlanFace).

#include <span>
#include <string_view>

namespace qm::app {

int RunPlanCommand(int argc, char** argv, std::span<const std::string_view> args);

}  // namespace qm::app
