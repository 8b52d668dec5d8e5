/*
 * Runs a test plan from the command line, or only checks it. The arguments are parsed first, and a
 * plan that does not parse ends in exit code 2 with the parser's message. With --validate the plan
 * is held against the sample rate that the settings lead to, and the verdict is printed without an
 * application being made. Otherwise the parsed plan goes into the options of an ordinary headless
 * run, whose exit code becomes the result.
 */
#include "app/program/PlanCommand.h"

#include <memory>
#include <string>
#include <vector>

#include "app/plan/PlanOptions.h"
#include "app/program/AppOptions.h"
#include "app/program/Application.h"
#include "common/ConsoleMessage.h"
#include "settings/QtSettingsStore.h"
#include "settings/SettingKeys.h"
#include "settings/SettingValues.h"

namespace qm::app {

namespace {

// --validate: the plan held to the rate it would run at, nothing run; 0 when it can run there.
int ValidatePlan(const PlanOptions& plan) {
    const std::unique_ptr<settings::QtSettingsStore> store =
        plan.settingsFile.empty() ? std::make_unique<settings::QtSettingsStore>()
                                  : std::make_unique<settings::QtSettingsStore>(plan.settingsFile);
    // Which setting holds the rate depends on the major version: --os-major decides when given,
    // else the running kernel's number, so the check must use the same number as the run.
    const settings::SettingKey& key =
        settings::SampleRateAtStartUp(plan.osMajor.value_or(KernelMajorVersion()));
    const std::int32_t rate = PlanRate(plan.plan, settings::ReadSetting(*store, key));
    const std::vector<std::string> problems = PlanProblemsAtRate(plan.plan, rate);
    // Each problem gets a line of its own before the exit code is decided, so one check shows them
    // all.
    for (const std::string& problem : problems) {
        PrintMessage("the plan " + plan.planFile + " cannot run at " + std::to_string(rate) +
                     " Hz: " + problem);
    }
    if (!problems.empty()) {
        return 2;
    }
    // Standard output holds JSON lines only, and --validate makes none.
    PrintMessage("the plan " + plan.planFile + " (" + std::to_string(plan.plan.steps.size()) +
                 " steps) can run at " + std::to_string(rate) + " Hz");
    return 0;
}

}  // namespace

int RunPlanCommand(int argc, char** argv, std::span<const std::string_view> args) {
    std::string error;
    const std::optional<PlanOptions> plan = ParsePlanOptions(args, error);
    if (!plan) {
        PrintMessage(error);
        return 2;
    }
    if (plan->validate) {
        return ValidatePlan(*plan);
    }
    AppOptions options;
    options.headless = true;
    // Copied out of the plan's options because the general run looks here: OutputOnSettings, for
    // one, reads options.settingsFile, and RunOutputs finds the plan's files through options.plan.
    options.settingsFile = plan->settingsFile;
    options.osMajor = plan->osMajor;
    options.plan = *plan;
    return RunApplication(argc, argv, options);
}

}  // namespace qm::app
