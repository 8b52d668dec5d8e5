#pragma once
// A settings store held in memory only, for tests of the modules that read and write
// settings, and as the fallback of the file store when its file cannot be used. Behaves as
// the file store does, except that nothing survives the object.

#include <map>
#include <string>
#include <string_view>

#include "settings/SettingsStore.h"

namespace qm::settings {

class MemorySettingsStore final : public SettingsStore {
  public:
    std::string GetSetting(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const override;
    // Throws std::invalid_argument for an empty section or key.
    void SaveSetting(std::string_view section, std::string_view key, std::string_view value) override;
    void DeleteSetting(std::string_view section) override;

  private:
    using Section = std::map<std::string, std::string, std::less<>>;
    std::map<std::string, Section, std::less<>> sections_;
};

}  // namespace qm::settings
