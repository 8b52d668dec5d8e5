#pragma once
// A message box that records what it was asked to show and answers OK.

#include <string>
#include <vector>

#include "common/UserMessages.h"

namespace qm::settings {

class RecordingMessages final : public UserMessages {
  public:
    struct Shown {
        std::string text;
        MessageIcon icon;
        MessageButtons buttons;
        std::string title;
    };
    std::vector<Shown> shown;

    using UserMessages::Show;
    MessageAnswer Show(std::string_view text, MessageIcon icon, MessageButtons buttons,
                       std::string_view title) override {
        shown.push_back({std::string(text), icon, buttons, std::string(title)});
        return MessageAnswer::kOk;
    }
};

}  // namespace qm::settings
