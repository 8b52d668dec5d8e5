#pragma once
// Small plain stand-ins for the window's collaborators in the audio and error-log tests:
// recorded message boxes and a recorded fatal-error window; the settings live in memory.

#include <string>
#include <utility>
#include <vector>

#include "common/UserMessages.h"
#include "errorlog/FatalErrorWindow.h"
#include "settings/MemorySettingsStore.h"

namespace qm::testing {

using settings::MemorySettingsStore;

struct ShownMessage {
    std::string text;
    MessageIcon icon;
    MessageButtons buttons;
    std::string title;
};

// Answers every message with `answer` (OK by default).
class RecordedMessages : public UserMessages {
  public:
    using UserMessages::Show;
    MessageAnswer Show(std::string_view text, MessageIcon icon, MessageButtons buttons,
                       std::string_view title) override {
        shown.push_back({std::string(text), icon, buttons, std::string(title)});
        return answer;
    }
    std::vector<ShownMessage> shown;
    MessageAnswer answer = MessageAnswer::kOk;
};

class RecordedFatalWindow : public errorlog::FatalErrorWindow {
  public:
    void ShowModal(const std::string& soundCardErrorMessage) override {
        shown.push_back(soundCardErrorMessage);
    }
    std::vector<std::string> shown;
};

}  // namespace qm::testing
