#pragma once
// A completed sweep as the library's measurement: the kind (frequency sweep, level sweep or
// swept sine), the generator's settings as they were asked for, the window's context, the
// CSV tables and a swept sine's impulse responses. Used by --sweep-frequency/--sweep-level
// --store and by the sweep windows' "Store in Library". Window thread only.

#include <string>

#include "app/program/LibraryStoring.h"
#include "app/sweep/SweepToStore.h"

namespace qm::app {

library::Measurement SweepMeasurement(const LibraryStoring& storing, frmMain& window,
                                      const SweepToStore& sweep);

// The sweep windows' store: the settings' library, the measurement named as `sweep.options.store`
// says; an empty text once stored, else the library's error.
std::string StoreSweepFromWindow(frmMain& window, const settings::SettingsStore* store,
                                 const SweepToStore& sweep);

}  // namespace qm::app
