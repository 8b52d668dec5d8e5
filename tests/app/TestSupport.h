#pragma once
// Shared pieces of the program's tests: an offscreen QApplication, a store in memory and a
// message recorder that answers as a person would be scripted to.

#include <QApplication>
#include <QTemporaryDir>
#include <deque>
#include <string>
#include <vector>

#include "common/UserMessages.h"
#include "settings/SettingsStore.h"

namespace qm::app::test {

// Makes the one QApplication of the test process on the offscreen platform, with the
// user's folders pointed into a temporary folder.
QApplication& App();

// Reads of a stored key for assertions: the text, or "<none>" when the key does not exist.
std::string Stored(const settings::SettingsStore& store, std::string_view section, std::string_view key);
bool Has(const settings::SettingsStore& store, std::string_view section, std::string_view key);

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
                       std::string_view title) override;
    std::vector<RecordedMessage> shown;
    std::deque<MessageAnswer> answers;  // taken in turn; the first button when empty
};

}  // namespace qm::app::test
