#pragma once
// The command-line converter figures in the headless program: once the devices run, the
// figure of the options plays in place of the engine's output (the window's automatic
// measurement, so nothing else measures meanwhile), one JSON line with its readings goes to
// standard output when it has been measured, and the CSV file (--output) is written through
// the safe file writer; then the window closes the normal way. A figure stopped before its end
// (a signal closing the window, a restart of the devices) prints and writes nothing. Window
// thread only.

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <span>
#include <string_view>

#include "app/sweep/MeasureOptions.h"
#include "measure/FigureRun.h"

namespace qm::app {

class frmMain;

// --measure: parses the arguments (exit code 2 with a message when they are bad) and runs the
// program headless with the figure.
int RunMeasureCommand(int argc, char** argv, std::span<const std::string_view> args);

class MeasureFace : public QObject {
  public:
    MeasureFace(frmMain& window, const MeasureOptions& options);

    // Starts the figure at the devices' rate and format.
    void Start();
    // 0 measured (and the CSV written); 1 not measured (no sound, a dropout, stopped); 2 a CSV
    // that cannot be written.
    int exitCode() const { return exitCode_; }

  private:
    void Ended(const measure::FigureRun& run, bool completed);
    void CheckBlocksArrive();
    void Close(int exitCode);

    frmMain& window_;
    const MeasureOptions& options_;
    int exitCode_ = 1;
    QTimer watchdog_;  // no block for this long: the devices deliver no sound
    std::int64_t blocksAtLastCheck_ = -1;
};

}  // namespace qm::app
