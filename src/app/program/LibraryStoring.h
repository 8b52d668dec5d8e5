#pragma once
// What the measuring faces do with --store: the library of the options opened before the
// measurement runs (so that a wrong address or password ends the run before it measures),
// each measurement made with the context the window and the settings give (devices, rate and
// format, calibration, the built-in card's model when it is in use, the program's version,
// the station's host name), stored in one transaction, and "stored as measurement ID in
// LIBRARY" said on standard error. Window thread only.

#include <QJsonObject>
#include <memory>
#include <string>

#include "app/faces/StoreOptions.h"
#include "app/library/LibraryAddress.h"
#include "library/MeasurementLibrary.h"

namespace qm::settings {
class SettingsStore;
}

namespace qm::app {

class frmMain;

// The library's location: --library, else the setting Library/Address, else the user's file.
// Throws library::LibraryError.
library::LibraryLocation LibraryLocationFor(const std::string& libraryOption,
                                            const settings::SettingsStore* store);

class LibraryStoring {
  public:
    LibraryStoring(const StoreOptions& options, const settings::SettingsStore* store)
        : options_(options), store_(store) {}

    // Opens the library when --store was given; true when there is nothing to store or it is
    // open, false after a message on standard error.
    bool Open();
    bool wanted() const { return options_.store; }

    // A measurement of `kind` named and described by the options, with the window's context
    // and `extra` merged into it.
    library::Measurement Make(library::MeasurementKind kind, frmMain& window,
                              const QJsonObject& extra = {}) const;

    // Stores it (a plan run with its steps); true after saying where, false after a message.
    bool Store(const library::Measurement& measurement);
    // For a window: opens the library when it is not open and stores; an empty text once
    // stored, else the library's error (nothing said on standard error).
    std::string StoreQuietly(const library::Measurement& measurement);
    bool StoreWithSteps(const library::Measurement& run, const std::vector<library::Measurement>& steps);

  private:
    bool Said(std::int64_t id);

    const StoreOptions& options_;
    const settings::SettingsStore* store_;
    std::unique_ptr<library::MeasurementLibrary> library_;
};

}  // namespace qm::app
