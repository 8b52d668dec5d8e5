/*
 * Keeps settings in a map of sections, each a map from key to text. Saving creates a section on
 * first use, and reading never creates anything: a missing section or key yields the caller's
 * default.
 */
#include "settings/MemorySettingsStore.h"

#include <stdexcept>

namespace qm::settings {

std::string MemorySettingsStore::GetSetting(std::string_view section, std::string_view key,
                                            std::string_view defaultValue) const {
    const auto s = sections_.find(section);
    if (s == sections_.end()) {
        return std::string(defaultValue);
    }
    const auto k = s->second.find(key);
    return std::string(k == s->second.end() ? defaultValue : std::string_view(k->second));
}

void MemorySettingsStore::SaveSetting(std::string_view section, std::string_view key,
                                      std::string_view value) {
    // Checked before the maps are touched, so a rejected call leaves the store unchanged.
    if (section.empty() || key.empty()) {
        throw std::invalid_argument("settings section and key must not be empty");
    }
    auto s = sections_.find(section);
    if (s == sections_.end()) {
        s = sections_.emplace(std::string(section), Section()).first;
    }
    // Replaces the value of an existing key, where a plain insert would keep the old one.
    s->second.insert_or_assign(std::string(key), std::string(value));
}

void MemorySettingsStore::DeleteSetting(std::string_view section) {
    // Deleting a section that does not exist does nothing.
    const auto s = sections_.find(section);
    if (s != sections_.end()) {
        sections_.erase(s);
    }
}

}  // namespace qm::settings
