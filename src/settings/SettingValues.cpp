/*
 * Turns stored setting texts into typed values and back, holding no state of its own. The typed
 * reads fetch the text through the two-argument ReadSetting and parse it; when that fails they
 * parse the key's default text by the same rule, and after that settle for 0 or false. The typed
 * writes format their value first and then pass through WriteSetting.
 */
#include "settings/SettingValues.h"

#include <cmath>
#include <optional>

#include "common/NumberText.h"

namespace qm::settings {

std::string ReadSetting(const SettingsStore& store, const SettingKey& key) {
    return store.GetSetting(key.section(), key.key(), key.defaultText());
}

std::string ReadSetting(const SettingsStore& store, const SettingKey& key, std::string_view defaultText) {
    return store.GetSetting(key.section(), key.key(), defaultText);
}

std::int32_t ReadWholeNumber(const SettingsStore& store, const SettingKey& key) {
    if (const std::optional<std::int32_t> value = WholeNumberValue(ReadSetting(store, key))) {
        return *value;
    }
    return WholeNumberValue(key.defaultText()).value_or(0);
}

double ReadNumberAtStart(const SettingsStore& store, const SettingKey& key) {
    const double value = NumberAtStart(ReadSetting(store, key));
    // Infinities and NaN fall through to the key's default. A 0 is finite and is returned as it
    // is, even when the stored text held no number.
    if (std::isfinite(value)) {
        return value;
    }
    const double fallback = NumberAtStart(key.defaultText());
    return std::isfinite(fallback) ? fallback : 0.0;
}

bool ReadBool(const SettingsStore& store, const SettingKey& key) {
    if (const std::optional<bool> value = BoolValue(ReadSetting(store, key))) {
        return *value;
    }
    return BoolValue(key.defaultText()).value_or(false);
}

void WriteSetting(SettingsStore& store, const SettingKey& key, std::string_view value) {
    store.SaveSetting(key.section(), key.key(), value);
}

void WriteWholeNumber(SettingsStore& store, const SettingKey& key, std::int64_t value) {
    WriteSetting(store, key, std::to_string(value));
}

void WriteNumberText(SettingsStore& store, const SettingKey& key, double value) {
    WriteSetting(store, key, NumberText(value));
}

void WriteBool(SettingsStore& store, const SettingKey& key, bool value) {
    WriteSetting(store, key, BoolText(value));
}

}  // namespace qm::settings
