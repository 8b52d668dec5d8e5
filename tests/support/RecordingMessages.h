#pragma once
// A message box for tests: records what it was asked to show and answers as the test scripts
// it, in turn, then with one fixed answer, or with the box's first button.

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/UserMessages.h"

namespace qm::test {

struct RecordedMessage {
    std::string text;
    MessageIcon icon;
    MessageButtons buttons;
    std::string title;
};

class RecordingMessages : public UserMessages {
  public:
    using UserMessages::Show;
    MessageAnswer Show(std::string_view text, MessageIcon icon, MessageButtons buttons,
                       std::string_view title) override {
        shown.push_back({std::string(text), icon, buttons, std::string(title)});
        if (!answers.empty()) {
            const MessageAnswer next = answers.front();
            answers.pop_front();
            return next;
        }
        if (answer) {
            return *answer;
        }
        return buttons == MessageButtons::kYesNo || buttons == MessageButtons::kYesNoCancel
                   ? MessageAnswer::kYes
                   : MessageAnswer::kOk;
    }

    std::vector<RecordedMessage> shown;
    std::deque<MessageAnswer> answers;    // taken in turn
    std::optional<MessageAnswer> answer;  // then this one; the first button when unset
};

}  // namespace qm::test
