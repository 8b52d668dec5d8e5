// Entry texts of the signal memory and their parsing back.

#include <gtest/gtest.h>

#include "generator/SignalMemory.h"
#include "settings/MemorySettingsStore.h"

namespace qm::generator {
namespace {

// A tone that does not sweep shows NA for both its end frequency and its sweep time: the third
// entry is given an end of 5 Hz, which must not appear. The two spaces after a sweep's end
// frequency belong to the text.
TEST(SignalMemoryTest, EntryTexts) {
    EXPECT_EQ(MemoryEntryText(1000, 0, false, 0, "Sine", false), "1000Hz / NA / Sine / NA / No Loop");
    EXPECT_EQ(MemoryEntryText(20, 20000, true, 5000, "Sine", true), "20Hz / 20000Hz  / Sine / 5000ms / Loop");
    EXPECT_EQ(MemoryEntryText(1000, 5, false, 0, "Square", true), "1000Hz / NA / Square / NA / Loop");
}

// The waveform names come back as the numbers 0 sine, 1 square, 2 triangle and 3 sawtooth; NA
// comes back as 0 and as not sweeping.
TEST(SignalMemoryTest, ParsesEntriesBack) {
    struct Case {
        const char* text;
        double start, end;
        int wave, time;
        bool sweeping, looping;
    };
    const Case cases[] = {
        {"20Hz / 20000Hz  / Sawtooth / 5000ms / Loop", 20, 20000, 3, 5000, true, true},
        {"1000Hz / NA / Sine / NA / No Loop", 1000, 0, 0, 0, false, false},
        {"440Hz / NA / Triangle / NA / Loop", 440, 0, 2, 0, false, true},
        {"24000Hz / 1Hz  / Square / 10000ms / No Loop", 24000, 1, 1, 10000, true, false},
    };
    for (const Case& c : cases) {
        ToneRecord r;
        ParseMemoryEntry(c.text, r);
        EXPECT_EQ(r.startFrequency, c.start) << c.text;
        EXPECT_EQ(r.endFrequency, c.end) << c.text;
        EXPECT_EQ(r.waveType, c.wave) << c.text;
        EXPECT_EQ(r.sweepTimeMs, c.time) << c.text;
        EXPECT_EQ(r.sweeping, c.sweeping) << c.text;
        EXPECT_EQ(r.looping, c.looping) << c.text;
    }
}

// The record holds a triangle beforehand, so a parser that overwrote the waveform on an unknown
// name such as Noise would be noticed.
TEST(SignalMemoryTest, DamagedTextsGiveZerosAndKeepTheWaveform) {
    for (const char* text : {"", "garbage", "100Hz", "100Hz / x", "100Hz / NA / Noise / NA / No Loop"}) {
        ToneRecord r;
        r.waveType = kTriangle;
        ParseMemoryEntry(text, r);
        EXPECT_EQ(r.waveType, kTriangle) << text;
        EXPECT_EQ(r.sweepTimeMs, 0) << text;
        EXPECT_FALSE(r.sweeping) << text;
    }
}

// The step follows from the other fields: (20000 - 20) Hz / 5000 ms = 3.996 Hz a tick. It must be
// in the record once the entry is written and must come back on reading.
TEST(SignalMemoryTest, EntryKeysRoundTripWithTheirSweepStep) {
    settings::MemorySettingsStore store;
    ToneRecord r;
    ParseMemoryEntry("20Hz / 20000Hz  / Sawtooth / 5000ms / Loop", r);
    WriteMemoryEntry(store, 3, r, true);
    EXPECT_DOUBLE_EQ(r.sweepStep, 3.996);
    ToneRecord back;
    ReadMemoryEntry(store, 3, settings::MemoryReader::kStartMemory, back);
    EXPECT_EQ(back.startFrequency, 20);
    EXPECT_EQ(back.endFrequency, 20000);
    EXPECT_EQ(back.waveType, kSawtooth);
    EXPECT_EQ(back.sweepTimeMs, 5000);
    EXPECT_TRUE(back.sweeping);
    EXPECT_TRUE(back.looping);
    EXPECT_DOUBLE_EQ(back.sweepStep, 3.996);
    EXPECT_TRUE(ReadMemorySelected(store, 3));
}

// The same missing key reads differently by reader: the start frequency is 1000 at start-up but 1
// when a memory is played, and the step is 0 against 1000. Merging the readers' defaults would
// break this.
TEST(SignalMemoryTest, MissingKeysTakeTheirReadersDefaults) {
    settings::MemorySettingsStore store;
    ToneRecord atStart;
    ReadMemoryEntry(store, 1, settings::MemoryReader::kStartUp, atStart);
    EXPECT_EQ(atStart.startFrequency, 1000);
    EXPECT_EQ(atStart.endFrequency, 0);
    EXPECT_EQ(atStart.sweepStep, 0);
    ToneRecord atPlay;
    ReadMemoryEntry(store, 1, settings::MemoryReader::kStartMemory, atPlay);
    EXPECT_EQ(atPlay.startFrequency, 1);
    EXPECT_EQ(atPlay.endFrequency, 1);
    EXPECT_EQ(atPlay.sweepStep, 1000);
    ToneRecord current;
    ReadCurrentSignal(store, current);
    EXPECT_EQ(current.startFrequency, 1000);
    EXPECT_EQ(current.endFrequency, 20);
    // A stored count above the table's size is cut to the capacity, so the count read cannot index
    // past the entries.
    store.SaveSetting("Signal Generator", "NumberOfTones", "12");
    EXPECT_EQ(ReadNumberOfTones(store), kMemoryCapacity);
}

}  // namespace
}  // namespace qm::generator
