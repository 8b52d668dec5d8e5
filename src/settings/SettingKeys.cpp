/*
 * Builds the settings keys whose names end in a number or a window edge. The public functions
 * supply the stem and default text; OrderKey and MemoryKey check the number, turn it into a digit
 * and choose the section. A MemoryReader changes only the default, so both readers reach the same
 * stored entry.
 */
#include "settings/SettingKeys.h"

namespace qm::settings {
namespace {

// Order indices (0..7) and memory signal numbers (1..8) are single digits.
char Digit(int value) {
    // Holds for 0..9 only, so callers check the range first; 10 would give ':'.
    return static_cast<char>('0' + value);
}

SettingKey OrderKey(std::string_view stem, int index) {
    if (index < 0 || index >= kBaselineOrders) {
        throw std::out_of_range("baseline order index outside 0..7");
    }
    // A local is enough here: SettingKey copies stem and suffix into its own array. Section and
    // default text stay views, so they must outlive the key, as literals do.
    const char digit = Digit(index);
    return SettingKey(kSettingsSection, stem, {&digit, 1}, "0");
}

SettingKey MemoryKey(std::string_view stem, int n, std::string_view defaultText) {
    if (n < 1 || n > kMemorySignals) {
        throw std::out_of_range("memory signal number outside 1..8");
    }
    const char digit = Digit(n);
    return SettingKey(kSignalGeneratorSection, stem, {&digit, 1}, defaultText);
}

std::string_view ByReader(MemoryReader reader, std::string_view atStartUp, std::string_view atStartMemory) {
    return reader == MemoryReader::kStartUp ? atStartUp : atStartMemory;
}

}  // namespace

SettingKey ThdKey(int index) {
    // The stem brings its own blank: index 3 gives "THD 3", while the memory stems have none, as
    // in "Memory Signal Start3".
    return OrderKey("THD ", index);
}

SettingKey DbKey(int index) {
    return OrderKey("DB ", index);
}

SettingKey MemorySignalStartKey(int n, MemoryReader reader) {
    return MemoryKey("Memory Signal Start", n, ByReader(reader, "1000", "1"));
}

SettingKey MemorySignalEndKey(int n, MemoryReader reader) {
    return MemoryKey("Memory Signal End", n, ByReader(reader, "0", "1"));
}

SettingKey MemorySignalSweepTimeKey(int n) {
    return MemoryKey("Memory Signal Sweep Time", n, "0");
}

SettingKey MemorySignalSweepKey(int n) {
    return MemoryKey("Memory Signal Sweep", n, "False");
}

SettingKey MemorySignalTypeKey(int n) {
    return MemoryKey("Memory Signal Type", n, "0");
}

SettingKey MemorySignalLoopKey(int n, MemoryReader reader) {
    return MemoryKey("Memory Signal Loop", n, ByReader(reader, "0", "False"));
}

SettingKey MemorySignalSelectedKey(int n) {
    return MemoryKey("Memory Signal Selected", n, "False");
}

SettingKey MemorySignalLoopIncrementKey(int n, MemoryReader reader) {
    return MemoryKey("Memory Signal Loop Increment", n, ByReader(reader, "0", "1000"));
}

SettingKey WindowLeftKey(std::string_view windowName) {
    // The suffix takes 5 of the 56 characters, so a window name may have up to 51.
    return SettingKey(kWindowsSection, windowName, " Left", "-1");
}

SettingKey WindowTopKey(std::string_view windowName) {
    return SettingKey(kWindowsSection, windowName, " Top", "-1");
}

}  // namespace qm::settings
