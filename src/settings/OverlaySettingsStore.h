#pragma once
// A store over another in which some keys hold values of this run alone: they are read from
// here and written here, and the store beneath keeps its own (a test plan that runs the devices
// at its own rate and format leaves the user's settings as they were). Every other key reads
// and writes the store beneath. Plain C++.

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "settings/SettingsStore.h"

namespace qm::settings {

class OverlaySettingsStore : public SettingsStore {
  public:
    explicit OverlaySettingsStore(SettingsStore& beneath) : beneath_(beneath) {}

    // From now on the key reads `value` until this run writes it anew.
    void Hold(std::string_view section, std::string_view key, std::string_view value) {
        held_[{std::string(section), std::string(key)}] = std::string(value);
    }

    std::string GetSetting(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const override {
        const auto found = held_.find({std::string(section), std::string(key)});
        return found != held_.end() ? found->second : beneath_.GetSetting(section, key, defaultValue);
    }
    void SaveSetting(std::string_view section, std::string_view key, std::string_view value) override {
        const auto found = held_.find({std::string(section), std::string(key)});
        if (found != held_.end()) {
            found->second = std::string(value);
        } else {
            beneath_.SaveSetting(section, key, value);
        }
    }
    void DeleteSetting(std::string_view section) override { beneath_.DeleteSetting(section); }
    void BeginWrites() override { beneath_.BeginWrites(); }
    void EndWrites() override { beneath_.EndWrites(); }

  private:
    SettingsStore& beneath_;
    std::map<std::pair<std::string, std::string>, std::string> held_;
};

}  // namespace qm::settings
