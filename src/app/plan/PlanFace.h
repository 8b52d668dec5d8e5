#pragma once
// A test plan run headless in the program: once the devices run, each step holds the
// instrument, sets the generator through the instrument session, waits its settling time, takes its
// measurement through the window (the settled standard readings of one published cycle, a sweep or a
// converter figure of the
// window's sweep session, or the sound-path check), judges its limits and prints its JSON line on standard
// output. After the last step the JUnit file and the PDF report are written (safely), and the window closes
// the normal way. Window thread only.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/plan/PlanOptions.h"
#include "plans/PlanResults.h"
#include "report/PlanPdfReport.h"

namespace qm::app {

class frmMain;

class PlanFace : public QObject {
  public:
    // A readings step waits at most this long beyond its settling time for a settled cycle.
    static constexpr int kSettledCycleMs = 10000;
    // A sweep step ends when no block arrives for this long.
    static constexpr int kNoBlockMs = 5000;

    PlanFace(frmMain& window, const PlanOptions& options);

    void Start();
    // Called with the run once every step has run (not for a run cut short), after the
    // reports: keeps it (the library); false when it could not, which makes the exit code 2.
    void SetKeeper(std::function<bool(const measure::PlanRunResult&)> keeper) { keeper_ = std::move(keeper); }
    // A fatal sound-card error: the step that runs fails with it, the steps not run are
    // skipped, and the JUnit file and the report are written before the window closes.
    void SoundCardFailed();
    // 0 every limit held; 1 a limit failed or a step could not run; 2 an output file that
    // cannot be written.
    int exitCode() const { return exitCode_; }
    const measure::PlanRunResult& result() const { return result_; }

  private:
    void BeginStep();
    void Measure();
    void TakeReadings(std::int64_t block);
    void StartSweep();
    void StartPathCheck();
    void StopWhenNoBlocksCome();  // a sweep or figure of the step ends when no block comes
    void StartFigure();
    void EndStep(std::string error = "");
    void Finish();
    bool WriteOutputs();
    report::PlanReport PlanReportOf();
    std::vector<std::pair<std::string, std::string>> RunProperties() const;

    frmMain& window_;
    const PlanOptions& options_;
    measure::PlanRunResult result_;
    std::size_t step_ = 0;
    measure::StepResult current_;
    QElapsedTimer stepClock_;
    std::string timeZone_;  // of result_.startedAt
    QTimer wait_;           // the settling time, then the measurement's own time limit
    bool waitingForCycle_ = false;
    int cycles_ = 0;                      // the subscription to the published cycles
    std::int64_t firstReadingBlock_ = 0;  // a readings step's reading begins at this block or later
    std::int64_t blocksAtLastCheck_ = -1;
    int exitCode_ = 1;
    std::function<bool(const measure::PlanRunResult&)> keeper_;
    bool finished_ = false;
    bool soundCardFailed_ = false;  // the outputs are written: later ends of a step change nothing
};

}  // namespace qm::app
