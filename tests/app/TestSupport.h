#pragma once
// Shared pieces of the program's tests: an offscreen QApplication, a store in memory and a
// message recorder that answers as a person would be scripted to.

#include <QApplication>
#include <QTemporaryDir>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "common/UserMessages.h"
#include "settings/SettingsStore.h"

namespace qm::app::test {

// Makes the one QApplication of the test process on the offscreen platform, with the
// user's folders pointed into a temporary folder.
QApplication& App();

// Store in memory; `writes` counts every change so a test can see that nothing was touched.
class MapStore : public settings::SettingsStore {
  public:
    std::string GetSetting(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const override;
    void SaveSetting(std::string_view section, std::string_view key, std::string_view value) override;
    void DeleteSetting(std::string_view section) override;
    bool Has(std::string_view section, std::string_view key) const;
    std::string Get(std::string_view section, std::string_view key) const {
        return GetSetting(section, key, "<none>");
    }
    int writes = 0;

  private:
    std::map<std::string, std::map<std::string, std::string>, std::less<>> data_;
};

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
