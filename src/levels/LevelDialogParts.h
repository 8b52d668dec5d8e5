#pragma once
// What the level dialogs work with; everything outlives the dialogs.

#include <functional>
#include <string>

#include "levels/EndpointLevels.h"
#include "levels/SoundControls.h"
#include "settings/SettingsStore.h"

namespace qm::levels {

struct LevelDialogParts {
    SoundControls& controls;
    const EndpointLevels& library;  // the endpoint path's accessors
    settings::SettingsStore& store;
    std::function<std::string()> inputDescription;   // of the opened capture device
    std::function<std::string()> outputDescription;  // of the opened output device
};

}  // namespace qm::levels
