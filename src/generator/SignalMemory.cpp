#include "generator/SignalMemory.h"

#include <array>
#include <cctype>

#include "common/NumberText.h"

namespace qm::generator {

namespace {

constexpr std::array<std::string_view, 4> kWaveNames = {"Sine", "Square", "Triangle", "Sawtooth"};
constexpr std::array<std::string_view, 4> kWavePrefixes = {"Sin", "Squ", "Tri", "Saw"};

// Decimal text without the leading blank of a stored number: "1000", "-5", "3.996".
std::string PlainNumber(double value) {
    std::string text = NumberText(value);
    if (!text.empty() && text.front() == ' ') {
        text.erase(0, 1);
    }
    return text;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

bool FlagText(std::string_view text) {
    const std::string_view trimmed = Trim(text);
    if (trimmed.size() == 4) {
        std::string lower;
        for (char c : trimmed) {
            lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
        if (lower == "true") {
            return true;
        }
    }
    return StartsWithNumber(trimmed) && NumberAtStart(trimmed) != 0.0;
}

std::string Key(std::string_view name, int n) {
    std::string key(name);
    key += std::to_string(n);
    return key;
}

// Text after position `from` (exclusive) up to the end, or empty when `from` is npos.
std::string_view After(std::string_view text, std::size_t from) {
    if (from == std::string_view::npos || from + 1 > text.size()) {
        return {};
    }
    return text.substr(from + 1);
}

std::size_t NextSlash(std::string_view text, std::size_t from) {
    if (from == std::string_view::npos) {
        return std::string_view::npos;
    }
    return text.find('/', from + 1);
}

}  // namespace

std::string_view WaveName(int waveType) {
    if (waveType < 0 || waveType >= static_cast<int>(kWaveNames.size())) {
        return kWaveNames[0];
    }
    return kWaveNames[static_cast<std::size_t>(waveType)];
}

std::string MemoryEntryText(double startFrequency, double endFrequency, bool sweeping,
                            std::int32_t sweepTimeMs, std::string_view waveName, bool loop) {
    std::string text = PlainNumber(startFrequency) + "Hz / ";
    text += sweeping ? PlainNumber(endFrequency) + "Hz  / " : std::string("NA / ");
    text += waveName;
    text += " / ";
    text += sweeping ? PlainNumber(sweepTimeMs) + "ms / " : std::string("NA / ");
    text += loop ? "Loop" : "No Loop";
    return text;
}

void ParseMemoryEntry(std::string_view text, ToneRecord& record) {
    record.startFrequency = NumberAtStart(text);

    const std::size_t p1 = text.find('/');
    record.endFrequency = NumberAtStart(After(text, p1));

    const std::size_t p2 = NextSlash(text, p1);
    const std::string_view type = Trim(After(text, p2).substr(0, 4));
    for (std::size_t i = 0; i < kWavePrefixes.size(); ++i) {
        if (type == kWavePrefixes[i]) {
            record.waveType = static_cast<std::int16_t>(i);
        }
    }

    const std::size_t p3 = NextSlash(text, p2);
    record.sweepTimeMs = static_cast<std::int32_t>(RoundHalfEven(NumberAtStart(After(text, p3))));
    record.sweeping = record.sweepTimeMs != 0;

    // The loop field starts one blank after its slash.
    const std::size_t p4 = NextSlash(text, p3);
    const std::string_view loop = After(text, p4);
    record.looping = (loop.size() > 1 ? loop.substr(1) : std::string_view{}) != "No Loop";
}

double SweepStepOf(const ToneRecord& record) {
    if (!record.sweeping || record.sweepTimeMs == 0) {
        return 0.0;
    }
    return (record.endFrequency - record.startFrequency) / record.sweepTimeMs;
}

void WriteCurrentSignal(settings::SettingsStore& store, const ToneRecord& record) {
    store.SaveSetting(kGeneratorSection, "Current Signal Loop Increment", NumberText(SweepStepOf(record)));
    store.SaveSetting(kGeneratorSection, "Current Signal Start", NumberText(record.startFrequency));
    store.SaveSetting(kGeneratorSection, "Current Signal End", NumberText(record.endFrequency));
    store.SaveSetting(kGeneratorSection, "Current Signal Sweep Time", NumberText(record.sweepTimeMs));
    store.SaveSetting(kGeneratorSection, "Current Signal Sweep", BoolText(record.sweeping));
    store.SaveSetting(kGeneratorSection, "Current Signal Type", NumberText(record.waveType));
    store.SaveSetting(kGeneratorSection, "Current Signal Loop", BoolText(record.looping));
}

void ReadCurrentSignal(const settings::SettingsStore& store, ToneRecord& record) {
    const auto s = kGeneratorSection;
    record.startFrequency = ReadNumber(store, s, "Current Signal Start", "1000");
    record.endFrequency = ReadNumber(store, s, "Current Signal End", "20");
    record.sweepTimeMs =
        static_cast<std::int32_t>(ReadWholeNumber(store, s, "Current Signal Sweep Time", "0"));
    record.sweeping = ReadFlag(store, s, "Current Signal Sweep", "False");
    record.waveType = static_cast<std::int16_t>(ReadWholeNumber(store, s, "Current Signal Type", "0"));
    record.looping = ReadFlag(store, s, "Current Signal Loop", "False");
    record.sweepStep = ReadNumber(store, s, "Current Signal Loop Increment", "0");
}

void WriteMemoryEntry(settings::SettingsStore& store, int n, ToneRecord& record, bool selected) {
    const auto s = kGeneratorSection;
    store.SaveSetting(s, Key("Memory Signal Start", n), NumberText(record.startFrequency));
    store.SaveSetting(s, Key("Memory Signal End", n), NumberText(record.endFrequency));
    store.SaveSetting(s, Key("Memory Signal Sweep Time", n), NumberText(record.sweepTimeMs));
    store.SaveSetting(s, Key("Memory Signal Sweep", n), BoolText(record.sweeping));
    store.SaveSetting(s, Key("Memory Signal Type", n), NumberText(record.waveType));
    store.SaveSetting(s, Key("Memory Signal Loop", n), BoolText(record.looping));
    store.SaveSetting(s, Key("Memory Signal Selected", n), BoolText(selected));
    record.sweepStep = SweepStepOf(record);
    store.SaveSetting(s, Key("Memory Signal Loop Increment", n), NumberText(record.sweepStep));
}

void ReadMemoryEntry(const settings::SettingsStore& store, int n, MemoryDefaults defaults,
                     ToneRecord& record) {
    const bool atStart = defaults == MemoryDefaults::kStartUp;
    const auto s = kGeneratorSection;
    record.startFrequency = ReadNumber(store, s, Key("Memory Signal Start", n), atStart ? "1000" : "1");
    record.endFrequency = ReadNumber(store, s, Key("Memory Signal End", n), atStart ? "0" : "1");
    record.sweepTimeMs =
        static_cast<std::int32_t>(ReadWholeNumber(store, s, Key("Memory Signal Sweep Time", n), "0"));
    record.sweeping = ReadFlag(store, s, Key("Memory Signal Sweep", n), "False");
    record.waveType = static_cast<std::int16_t>(ReadWholeNumber(store, s, Key("Memory Signal Type", n), "0"));
    record.looping = ReadFlag(store, s, Key("Memory Signal Loop", n), atStart ? "0" : "False");
    record.sweepStep = ReadNumber(store, s, Key("Memory Signal Loop Increment", n), atStart ? "0" : "1000");
}

bool ReadMemorySelected(const settings::SettingsStore& store, int n) {
    return ReadFlag(store, kGeneratorSection, Key("Memory Signal Selected", n), "False");
}

int ReadNumberOfTones(const settings::SettingsStore& store) {
    const std::int64_t count = ReadWholeNumber(store, kGeneratorSection, "NumberOfTones", "0");
    if (count < 0) {
        return 0;
    }
    return count > kMemoryCapacity ? kMemoryCapacity : static_cast<int>(count);
}

double ReadNumber(const settings::SettingsStore& store, std::string_view section, std::string_view key,
                  std::string_view defaultValue) {
    const std::string text = store.GetSetting(section, key, defaultValue);
    return StartsWithNumber(text) ? NumberAtStart(text) : NumberAtStart(defaultValue);
}

std::int64_t ReadWholeNumber(const settings::SettingsStore& store, std::string_view section,
                             std::string_view key, std::string_view defaultValue) {
    return RoundHalfEven(ReadNumber(store, section, key, defaultValue));
}

bool ReadFlag(const settings::SettingsStore& store, std::string_view section, std::string_view key,
              std::string_view defaultValue) {
    return FlagText(store.GetSetting(section, key, defaultValue));
}

}  // namespace qm::generator
