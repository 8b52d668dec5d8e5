#pragma once
// Which library the program uses: --library when given, else the setting Library/Address,
// else the user's own SQLite file.

#include <string>

#include "library/LibraryLocation.h"

namespace qm::settings {
class SettingsStore;
}

namespace qm::app {

// Throws library::LibraryError for an address that cannot be used.
library::LibraryLocation LibraryLocationFor(const std::string& libraryOption,
                                            const settings::SettingsStore* store);

}  // namespace qm::app
