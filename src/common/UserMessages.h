#pragma once
// Message boxes as the program's logic sees them: a text, an icon, buttons and the answer.
// The Qt windows show real message boxes; tests and the headless run record the messages
// and answer with the default button.

#include <string_view>

namespace qm {

// The title of every message box and the store's application name.
inline constexpr std::string_view kApplicationTitle = "Tarvi Digital Quillon Meter";

enum class MessageIcon { kNone, kInformation, kExclamation, kQuestion, kCritical };
enum class MessageButtons { kOk, kOkCancel, kYesNo, kYesNoCancel };
enum class MessageAnswer { kOk, kCancel, kYes, kNo };

class UserMessages {
  public:
    virtual ~UserMessages() = default;
    // Shows the message modally and returns the button chosen.
    virtual MessageAnswer Show(std::string_view text, MessageIcon icon, MessageButtons buttons,
                               std::string_view title) = 0;

    MessageAnswer Show(std::string_view text, MessageIcon icon = MessageIcon::kNone,
                       MessageButtons buttons = MessageButtons::kOk) {
        return Show(text, icon, buttons, kApplicationTitle);
    }
};

}  // namespace qm
