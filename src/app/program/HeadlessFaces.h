#pragma once
// The faces that run the loaded main window without a user: each runs the event loop and
// returns the process exit code. The program's start-up (Application.cpp) loads the window
// and picks one; a fatal sound-card error of a headless run makes the code 1 whatever the
// face returns.

#include <functional>

#include "app/program/AppOptions.h"
#include "app/sweep/SweepOptions.h"

namespace qm::settings {
class SettingsStore;
}

namespace qm::app {

class frmMain;
class PrintCommand;

// --sweep-frequency / --sweep-level: MeasurementSweepFace's code (0 the CSV written, 1 the sweep did
// not end, 2 settings the devices cannot play or a CSV that cannot be written).
// `store`: the settings (for the library's address); null without.
int RunMeasurementSweepFace(frmMain& window, const SweepOptions& sweep, const settings::SettingsStore* store);

// --measure: MeasureFace's code (0 the figure measured and printed, its CSV written; 1 it could not be
// measured; 2 a CSV that cannot be written).
int RunMeasureFace(frmMain& window, const MeasureOptions& measure);

// --check-path: 0 once the check ran and its JSON is printed, 1 when it could not run, 2 when
// --store could not keep it.
int RunPathCheckFace(frmMain& window, const StoreOptions& storeOptions, const settings::SettingsStore* store);

// --run-plan: PlanFace's code (0 every limit held, 1 a limit failed or a step could not run, 2
// a report that cannot be written, or with --store a library that cannot keep the run). While
// the plan runs, `soundCardFailed` holds what a fatal sound-card error of the run calls before
// the window closes: the step that runs fails, the steps not run are skipped and the reports are
// written. `store`: the settings (for the library's address); null without.
int RunPlanFace(frmMain& window, const PlanOptions& plan, std::function<void()>& soundCardFailed,
                const settings::SettingsStore* store);

// --headless SECONDS (0: until a signal or a quit request closes the window): one readings line a published
// cycle on standard output, the signal started as asked, and at the end the screenshots and the PDF report
// asked for; with --store the last printed line's cycle kept in the library as a "readings"
// measurement. 2 when one of those files cannot be written or the library cannot keep the
// readings (nothing runs when it cannot be opened), else the event loop's code (0).
// `store`: the settings (for the library's address); null without.
int RunTimedFace(frmMain& window, const AppOptions& options, const PrintCommand& printCommand,
                 const settings::SettingsStore* store);

}  // namespace qm::app
