#pragma once
// The command-line sweeps in the headless program: once the devices run, the sweep of the
// options plays through the window's generator, one line per measured point goes to
// standard error, and the CSV file is written through the safe file writer when (and only
// when) the last point is measured; then the window closes the normal way. A swept sine
// plays in place of the engine's output and writes one line when it has been measured; its
// CSV files (the stepped sweep's columns, and the dense response with --response) likewise. A sweep stopped
// before its end (a signal closing the window, a restart of the devices) writes nothing.
// With --store the measurement also goes into the library (LibraryStoring), after its files.
// Window thread only.

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <span>
#include <string_view>

#include "app/program/LibraryStoring.h"
#include "app/sweep/SweepOptions.h"
#include "measure/SweepRun.h"
#include "measure/SweptSineRun.h"

namespace qm::app {

class frmMain;

// --sweep-frequency / --sweep-level: parses the arguments (exit code 2 with a message when
// they are bad) and runs the program headless with the sweep.
int RunSweepCommand(int argc, char** argv, std::span<const std::string_view> args);

class MeasurementSweepFace : public QObject {
  public:
    // `store`: the settings (the library's address among them); null without.
    MeasurementSweepFace(frmMain& window, const SweepOptions& options, const settings::SettingsStore* store);

    // Plans and starts the sweep at the devices' rate.
    void Start();
    // 0 the CSV written; 1 the sweep did not run to its end (no sound, no signal coming back,
    // stopped); 2 settings
    // that the devices' rate cannot play, or a CSV that cannot be written.
    int exitCode() const { return exitCode_; }

  private:
    void StartSwept();
    void PointMeasured(const measure::SweepRun& run);
    void Ended(const measure::SweepRun& run);
    void SweptEnded(const measure::SweptSineRun& run, bool completed);
    // Writes each file of `files` (path, text) safely; false after a message when one fails.
    bool WriteAll(const std::vector<std::pair<std::string, std::string>>& files);
    // With --store, the measurement of the CSV files `files` (named tables, in order) and the
    // swept sine's impulse responses; true without --store.
    bool StoreTables(const std::vector<std::pair<std::string, std::string>>& tables,
                     const measure::SweptSineResponse* response);
    void CheckBlocksArrive();
    void Close(int exitCode);

    frmMain& window_;
    const SweepOptions& options_;
    LibraryStoring storing_;
    int exitCode_ = 1;
    QTimer watchdog_;  // no block for this long: the devices deliver no sound
    std::int64_t blocksAtLastCheck_ = -1;
    bool noSignal_ = false;  // a point's reading had no level: nothing comes back
};

}  // namespace qm::app
