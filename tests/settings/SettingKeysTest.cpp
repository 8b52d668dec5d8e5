/*
 * Pins the stored section, name and default text of the setting keys, then the conversions between
 * stored text and numbers or booleans. The key tests pass their rows to ExpectKey, which builds
 * fresh memory stores, so no row can see what another wrote. The value tests instead keep one
 * store per test, and their loops overwrite a single key before reading it back. Expected texts
 * are compared character by character, so a leading blank in a default counts.
 */
#include "settings/SettingKeys.h"

#include <gtest/gtest.h>

#include <string>

#include "settings/MemorySettingsStore.h"
#include "settings/SettingValues.h"

namespace qm::settings {
namespace {

// The texts are borrowed pointers. Where a row is built from a temporary string's c_str(), it must
// be passed straight to ExpectKey, because the temporary dies at the end of that statement.
struct KeyCase {
    SettingKey key;
    const char* section;
    const char* name;
    const char* defaultText;
};

// The key reads what a settings file holds under its section and name (as earlier versions
// wrote it), reads its default where the file has nothing, and writes under the same name.
void ExpectKey(const KeyCase& c) {
    SCOPED_TRACE(std::string(c.section) + " / " + c.name);
    const MemorySettingsStore empty;
    EXPECT_EQ(ReadSetting(empty, c.key), c.defaultText);
    // A store of its own for each step keeps the checks apart: the text saved for the read check
    // cannot make the write check pass.
    MemorySettingsStore file;
    file.SaveSetting(c.section, c.name, "as stored");
    EXPECT_EQ(ReadSetting(file, c.key), "as stored");
    MemorySettingsStore written;
    WriteSetting(written, c.key, "as written");
    EXPECT_EQ(written.GetSetting(c.section, c.name, "<none>"), "as written");
}

TEST(SettingKeys, FixedKeysReadAndWriteTheStoredNamesWithTheirDefaults) {
    // Several rows share a section and name and differ in the default alone. "Level" falls back to
    // "-50" through kLevel and to "50" through kLevelSecondRead, so merging such keys would change
    // what an empty store gives. SampleRateAtStartUp is tried on both sides of its switch: 5 gives
    // "1" and 6 gives "2".
    const KeyCase cases[] = {
        {kInput, "SoundCard", "Input", ""},
        {kOutput, "SoundCard", "Output", ""},
        {kSampleRateStartUpBelow6, "SoundCard", "SampleRate", "1"},
        {kSampleRateStartUp6OrAbove, "SoundCard", "SampleRate", "2"},
        {kSampleRateDeviceDialog, "SoundCard", "SampleRate", "1"},
        {SampleRateAtStartUp(5), "SoundCard", "SampleRate", "1"},
        {SampleRateAtStartUp(6), "SoundCard", "SampleRate", "2"},
        {kLineInput, "SoundCard", "LineInput", ""},
        {kThreeMixers, "SoundCard", "ThreeMixers", "False"},
        {kAuto, "Settings", "Auto", "1"},
        {kBaseline, "Settings", "Baseline", "0"},
        {kSoundCard, "Settings", "SoundCard", ""},
        {kOutSoundCard, "Settings", "OutSoundCard", ""},
        {kVistaSoundCard, "Settings", "VistaSoundCard", ""},
        {kLevel, "Signal Generator", "Level", "-50"},
        {kLevelSecondRead, "Signal Generator", "Level", "50"},
        {kToneType, "Signal Generator", "ToneType", ""},
        {kMuteMeter, "Signal Generator", "MuteMeter", " 1"},
        {kCurrentSignalStart, "Signal Generator", "Current Signal Start", "1000"},
        {kCurrentSignalEnd, "Signal Generator", "Current Signal End", "20"},
        {kCurrentSignalSweepTime, "Signal Generator", "Current Signal Sweep Time", "0"},
        {kCurrentSignalSweep, "Signal Generator", "Current Signal Sweep", "False"},
        {kCurrentSignalType, "Signal Generator", "Current Signal Type", "0"},
        {kCurrentSignalLoop, "Signal Generator", "Current Signal Loop", "False"},
        {kCurrentSignalLoopIncrement, "Signal Generator", "Current Signal Loop Increment", "0"},
        {kNumberOfTones, "Signal Generator", "NumberOfTones", "0"},
        {kLastTab, "Windows", "LastTab", "0"},
        {kSampleFormat, "SoundCard", "SampleFormat", "16"},
    };
    for (const auto& c : cases) {
        ExpectKey(c);
    }
    // The seven first indices keep their meaning; the faster rates follow.
    EXPECT_EQ(kSampleRates, (std::array<std::int32_t, 11>{48000, 44100, 32000, 22050, 16000, 8000, 4000,
                                                          88200, 96000, 176400, 192000}));
    // The reset text is an index into the table, not a rate: 22050 stands at index 3, so the text
    // has to parse as 3. Reordering the table would silently change the meaning of stored indices.
    EXPECT_EQ(kSampleRates[std::stoi(std::string(kSampleRateResetText))], 22050);
}

TEST(SettingKeys, BuiltKeysReadAndWriteTheStoredNamesWithTheirDefaults) {
    // These two families count from 0 to 7 and have a blank before the digit, as in "THD 0".
    for (int i = 0; i < 8; ++i) {
        const std::string digit = std::to_string(i);
        ExpectKey({ThdKey(i), "Settings", ("THD " + digit).c_str(), "0"});
        ExpectKey({DbKey(i), "Settings", ("DB " + digit).c_str(), "0"});
    }
    using enum MemoryReader;
    // The memory signals count from 1 to 8, and the digit follows the name without a blank, as in
    // "Memory Signal Start1".
    for (int n = 1; n <= 8; ++n) {
        const std::string d = std::to_string(n);
        const char* g = "Signal Generator";
        // Both readers use one stored entry but disagree when it is missing: for the same n,
        // kStartUp gives "1000" and kStartMemory gives "1". The end, loop and loop increment keys
        // below differ by reader in the same way.
        ExpectKey({MemorySignalStartKey(n, kStartUp), g, ("Memory Signal Start" + d).c_str(), "1000"});
        ExpectKey({MemorySignalStartKey(n, kStartMemory), g, ("Memory Signal Start" + d).c_str(), "1"});
        ExpectKey({MemorySignalEndKey(n, kStartUp), g, ("Memory Signal End" + d).c_str(), "0"});
        ExpectKey({MemorySignalEndKey(n, kStartMemory), g, ("Memory Signal End" + d).c_str(), "1"});
        ExpectKey({MemorySignalSweepTimeKey(n), g, ("Memory Signal Sweep Time" + d).c_str(), "0"});
        ExpectKey({MemorySignalSweepKey(n), g, ("Memory Signal Sweep" + d).c_str(), "False"});
        ExpectKey({MemorySignalTypeKey(n), g, ("Memory Signal Type" + d).c_str(), "0"});
        // The two defaults differ as text, "0" and "False", and ReadSetting must return the exact
        // one.
        ExpectKey({MemorySignalLoopKey(n, kStartUp), g, ("Memory Signal Loop" + d).c_str(), "0"});
        ExpectKey({MemorySignalLoopKey(n, kStartMemory), g, ("Memory Signal Loop" + d).c_str(), "False"});
        ExpectKey({MemorySignalSelectedKey(n), g, ("Memory Signal Selected" + d).c_str(), "False"});
        ExpectKey({MemorySignalLoopIncrementKey(n, kStartUp), g, ("Memory Signal Loop Increment" + d).c_str(),
                   "0"});
        ExpectKey({MemorySignalLoopIncrementKey(n, kStartMemory), g,
                   ("Memory Signal Loop Increment" + d).c_str(), "1000"});
    }
    for (std::string_view window : {kFrmMain, kFrmDevices, kFrmSound, kFrmSoundVista}) {
        const std::string name(window);
        // The default "-1" is the value that makes GetWindowPosition centre a window, so a window
        // without stored entries opens centred.
        ExpectKey({WindowLeftKey(window), "Windows", (name + " Left").c_str(), "-1"});
        ExpectKey({WindowTopKey(window), "Windows", (name + " Top").c_str(), "-1"});
    }
}

TEST(SettingKeys, NumbersOutsideTheirRangeAreRefused) {
    // The numbers tried lie just outside the ranges: 8 and -1 around 0 to 7, then 0 and 9 around 1
    // to 8. An overlong window name is reported by a different exception type, std::length_error.
    EXPECT_THROW(ThdKey(8), std::out_of_range);
    EXPECT_THROW(DbKey(-1), std::out_of_range);
    EXPECT_THROW(MemorySignalTypeKey(0), std::out_of_range);
    EXPECT_THROW(MemorySignalStartKey(9, MemoryReader::kStartUp), std::out_of_range);
    EXPECT_THROW(WindowTopKey(std::string(60, 'w')), std::length_error);
}

TEST(SettingValues, StoredTextsThatAreNotOfTheKeysFormGiveTheDefault) {
    MemorySettingsStore store;
    // With nothing stored, the default text goes through the same conversion as a stored one, so
    // the " 1" of kMuteMeter becomes 1 despite its blank.
    EXPECT_EQ(ReadWholeNumber(store, kAuto), 1);
    EXPECT_EQ(ReadWholeNumber(store, kMuteMeter), 1);
    EXPECT_EQ(ReadWholeNumber(store, kLevel), -50);
    EXPECT_EQ(ReadWholeNumber(store, kInput), 0) << "a default that is no number gives 0";

    // kLevel suits these cases because its default, -50, cannot be mistaken for a failed
    // conversion that yields 0. The whole text must be a number, so "12x" falls back, while "2.5"
    // is accepted and becomes 2. "1e99" is a number but does not fit 32 bits, so it falls back as
    // well.
    const std::pair<const char*, std::int32_t> wholeCases[] = {
        {" 1", 1}, {"0", 0}, {"-20", -20}, {"2.5", 2}, {"abc", -50}, {"", -50}, {"12x", -50}, {"1e99", -50},
    };
    for (const auto& [text, expected] : wholeCases) {
        SCOPED_TRACE(text);
        WriteSetting(store, kLevel, text);
        EXPECT_EQ(ReadWholeNumber(store, kLevel), expected);
    }

    // Unlike ReadWholeNumber, this reader accepts trailing text: "3.25 dB" gives 3.25. Text
    // without a leading number, or a number too large for a double such as "1e999", gives 0.
    const std::pair<const char*, double> startCases[] = {
        {" 0.015", 0.015}, {"-0.5", -0.5}, {"3.25 dB", 3.25}, {"abc", 0.0}, {"1e999", 0.0}, {"", 0.0},
    };
    for (const auto& [text, expected] : startCases) {
        SCOPED_TRACE(text);
        WriteSetting(store, ThdKey(3), text);
        EXPECT_DOUBLE_EQ(ReadNumberAtStart(store, ThdKey(3)), expected);
    }

    // Numeric text counts too, with "-1" reading as true. "maybe" is neither form and ends up as
    // the key's default "0", which is false.
    const std::pair<const char*, bool> boolCases[] = {
        {"True", true}, {"False", false}, {"-1", true}, {"maybe", false}};
    for (const auto& [text, expected] : boolCases) {
        SCOPED_TRACE(text);
        WriteSetting(store, MemorySignalLoopKey(2, MemoryReader::kStartUp), text);
        EXPECT_EQ(ReadBool(store, MemorySignalLoopKey(2, MemoryReader::kStartUp)), expected);
    }
}

TEST(SettingValues, WrittenForms) {
    MemorySettingsStore store;
    WriteWholeNumber(store, kAuto, 1);
    // WriteNumberText puts a blank where a minus sign would stand, so 1 is stored as " 1" and
    // -40.25 as "-40.25". WriteWholeNumber stores 1 without the blank.
    WriteNumberText(store, kBaseline, 1);
    WriteNumberText(store, DbKey(0), -40.25);
    WriteBool(store, kCurrentSignalSweep, true);
    EXPECT_EQ(store.GetSetting("Settings", "Auto", "?"), "1");
    EXPECT_EQ(store.GetSetting("Settings", "Baseline", "?"), " 1");
    EXPECT_EQ(store.GetSetting("Settings", "DB 0", "?"), "-40.25");
    EXPECT_EQ(store.GetSetting("Signal Generator", "Current Signal Sweep", "?"), "True");
    // A default given by the caller takes the place of the key's own, which for kInput is the
    // empty text.
    EXPECT_EQ(ReadSetting(store, kInput, "{GUID}"), "{GUID}");
}

}  // namespace
}  // namespace qm::settings
