/*
 * Turns a plan's arguments into the options of a headless run and returns the exit code of
 * RunApplication; arguments that cannot be parsed give 2 before the application is started.
 */
#include "app/program/PlanCommand.h"

#include <string>

#include "app/plan/PlanOptions.h"
#include "app/program/AppOptions.h"
#include "app/program/Application.h"
#include "common/ConsoleMessage.h"

namespace qm::app {

int RunPlanCommand(int argc, char** argv, std::span<const std::string_view> args) {
    std::string error;
    const std::optional<PlanOptions> plan = ParsePlanOptions(args, error);
    if (!plan) {
        PrintMessage(error);
        return 2;
    }
    AppOptions options;
    options.headless = true;
    options.settingsFile = plan->settingsFile;
    options.osMajor = plan->osMajor;
    options.plan = *plan;
    return RunApplication(argc, argv, options);
}

}  // namespace qm::app
