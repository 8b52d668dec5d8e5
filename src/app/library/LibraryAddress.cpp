/*
 * Takes the address from the option, falls back to the stored setting only when the option is
 * empty, and hands even an empty result to ParseLibraryAddress.
 */
#include "app/library/LibraryAddress.h"

#include "settings/SettingKeys.h"
#include "settings/SettingValues.h"

namespace qm::app {

library::LibraryLocation LibraryLocationFor(const std::string& libraryOption,
                                            const settings::SettingsStore* store) {
    std::string address = libraryOption;
    if (address.empty() && store != nullptr) {
        address = settings::ReadSetting(*store, settings::kLibraryAddress);
    }
    return library::ParseLibraryAddress(address);
}

}  // namespace qm::app
