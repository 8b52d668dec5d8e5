#pragma once
// Reading and writing the keys of the table in their value forms. Every read gives the key's
// default when the key does not exist, and also when the stored text is not of the key's form
// (a stored "abc" where a number belongs): a damaged value never stops the program.

#include <cstdint>
#include <string>
#include <string_view>

#include "settings/SettingKeys.h"
#include "settings/SettingsStore.h"

namespace qm::settings {

// The stored text, or the key's default text.
std::string ReadSetting(const SettingsStore& store, const SettingKey& key);
// The stored text, or `defaultText` for keys whose default is known only at run time
// ("Input", "Output").
std::string ReadSetting(const SettingsStore& store, const SettingKey& key, std::string_view defaultText);

// The whole-number value of the stored text (" 1" gives 1, "2.5" gives 2); the default's value
// when the key is missing or its text is not one number; 0 when the default is not one either.
std::int32_t ReadWholeNumber(const SettingsStore& store, const SettingKey& key);

// The number at the start of the stored text, leading blanks skipped ("-0.015 dB" gives
// -0.015, "abc" gives 0); the default's value when the key is missing or the number is not
// finite.
double ReadNumberAtStart(const SettingsStore& store, const SettingKey& key);

// "True"/"False" (any letter case) or a number, not 0 being true; the default's value when
// the key is missing or holds anything else; false when the default is neither.
bool ReadBool(const SettingsStore& store, const SettingKey& key);

void WriteSetting(SettingsStore& store, const SettingKey& key, std::string_view value);
// Decimal whole number without blanks: "1", "0", "-120".
void WriteWholeNumber(SettingsStore& store, const SettingKey& key, std::int64_t value);
// Decimal number with a leading blank when not negative: " 1", " 0.015", "-40.5".
void WriteNumberText(SettingsStore& store, const SettingKey& key, double value);
// "True" or "False".
void WriteBool(SettingsStore& store, const SettingKey& key, bool value);

}  // namespace qm::settings
