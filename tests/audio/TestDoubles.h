#pragma once
// Small plain stand-ins for the window's collaborators in the audio and error-log tests:
// recorded message boxes and a recorded fatal-error window; the settings live in memory.

#include <string>
#include <utility>
#include <vector>

#include "errorlog/FatalErrorWindow.h"
#include "settings/MemorySettingsStore.h"
#include "support/RecordingMessages.h"

namespace qm::testing {

using settings::MemorySettingsStore;

using test::RecordingMessages;

class RecordedFatalWindow : public errorlog::FatalErrorWindow {
  public:
    void ShowModal(const std::string& soundCardErrorMessage) override {
        shown.push_back(soundCardErrorMessage);
    }
    std::vector<std::string> shown;
};

}  // namespace qm::testing
