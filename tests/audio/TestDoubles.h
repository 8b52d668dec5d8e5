#pragma once
// Small plain stand-ins for the window's collaborators in the audio and error-log tests: a
// settings store in memory, recorded message boxes, a recorded fatal-error window.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/UserMessages.h"
#include "errorlog/FatalErrorWindow.h"
#include "settings/SettingsStore.h"

namespace qm::testing {

class MapSettings : public settings::SettingsStore {
  public:
    std::string GetSetting(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const override {
        const auto it = values.find({std::string(section), std::string(key)});
        return it == values.end() ? std::string(defaultValue) : it->second;
    }
    void SaveSetting(std::string_view section, std::string_view key, std::string_view value) override {
        values[{std::string(section), std::string(key)}] = std::string(value);
    }
    void DeleteSetting(std::string_view section) override {
        std::erase_if(values, [&](const auto& entry) { return entry.first.first == section; });
    }
    std::map<std::pair<std::string, std::string>, std::string> values;
};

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
