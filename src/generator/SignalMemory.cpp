/*
 * Converts tone records to and from two stored forms: a one-line text with slash-separated fields,
 * and individual values in the settings store. The text form is written by MemoryEntryText and
 * taken apart by ParseMemoryEntry, which finds fields by counting slashes, so the two must change
 * together. The store form keeps one current signal and a set of numbered memory entries. The
 * sweep step is derived from the other fields when a record is stored and read back as stored.
 */
#include "generator/SignalMemory.h"

#include <cctype>

#include "common/NumberText.h"
#include "common/WaveTypes.h"
#include "settings/SettingValues.h"

namespace qm::generator {

namespace {

// Decimal text without the leading blank of a stored number: "1000", "-5", "3.996".
std::string PlainNumber(double value) {
    std::string text = NumberText(value);
    if (!text.empty() && text.front() == ' ') {
        text.erase(0, 1);
    }
    return text;
}

std::string_view Trim(std::string_view text) {
    // The cast is needed because isspace is undefined for negative char values, which bytes above
    // 127 can be.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// Text after position `from` (exclusive) up to the end, or empty when `from` is npos.
std::string_view After(std::string_view text, std::size_t from) {
    // The npos test must come first: npos + 1 wraps to 0, and the whole text would pass for the
    // missing field. A slash at the very end gives an empty field.
    if (from == std::string_view::npos || from + 1 > text.size()) {
        return {};
    }
    return text.substr(from + 1);
}

std::size_t NextSlash(std::string_view text, std::size_t from) {
    // Keeps a missing slash missing for later fields; npos + 1 would restart the search at the
    // beginning.
    if (from == std::string_view::npos) {
        return std::string_view::npos;
    }
    return text.find('/', from + 1);
}

}  // namespace

std::string_view WaveName(int waveType) {
    return WaveTypeOf(waveType).caption;
}

// Gives five fields in fixed order: start, end, wave name, sweep time, loop. A sweep from 1000 to
// 5000 Hz in 200 ms starts "1000Hz / 5000Hz  / "; without a sweep, the end and time fields hold
// "NA". The wave name must contain no slash, or the parser would read the later fields from the
// wrong places.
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

// Overwrites the record field by field but leaves sweepStep alone; SweepStepOf gives the step that
// fits the parsed values.
void ParseMemoryEntry(std::string_view text, ToneRecord& record) {
    record.startFrequency = NumberAtStart(text);

    const std::size_t p1 = text.find('/');
    record.endFrequency = NumberAtStart(After(text, p1));

    const std::size_t p2 = NextSlash(text, p1);
    // Four characters are the blank after the slash plus three letters, which Trim reduces to the
    // three compared below. The comparison is case-sensitive, and without a match the record keeps
    // its former wave type.
    const std::string_view type = Trim(After(text, p2).substr(0, 4));
    // An entry names its wave type by the caption's first three letters at least.
    for (std::size_t i = 0; i < kWaveTypes.size(); ++i) {
        if (type == kWaveTypes[i].caption.substr(0, 3)) {
            record.waveType = static_cast<std::int16_t>(i);
        }
    }

    const std::size_t p3 = NextSlash(text, p2);
    record.sweepTimeMs = static_cast<std::int32_t>(RoundHalfEven(NumberAtStart(After(text, p3))));
    // The text has no sweep flag of its own, so a time that rounds to zero means no sweep: 0.4 ms
    // gives 0 and turns it off.
    record.sweeping = record.sweepTimeMs != 0;

    // The loop field starts one blank after its slash.
    const std::size_t p4 = NextSlash(text, p3);
    const std::string_view loop = After(text, p4);
    // Only the exact text "No Loop" turns looping off; an entry cut short before this field loops.
    // The size test keeps substr within the text.
    record.looping = (loop.size() > 1 ? loop.substr(1) : std::string_view{}) != "No Loop";
}

// The frequency change in Hz per millisecond, negative for a downward sweep: 1000 to 5000 Hz in
// 2000 ms gives 2. The zero-time test also prevents a division by zero.
double SweepStepOf(const ToneRecord& record) {
    if (!record.sweeping || record.sweepTimeMs == 0) {
        return 0.0;
    }
    return (record.endFrequency - record.startFrequency) / record.sweepTimeMs;
}

void WriteCurrentSignal(settings::SettingsStore& store, const ToneRecord& record) {
    using namespace settings;
    // Derived afresh from the record's other fields, so a stale sweepStep in the record is not
    // stored.
    WriteNumberText(store, kCurrentSignalLoopIncrement, SweepStepOf(record));
    WriteNumberText(store, kCurrentSignalStart, record.startFrequency);
    WriteNumberText(store, kCurrentSignalEnd, record.endFrequency);
    WriteNumberText(store, kCurrentSignalSweepTime, record.sweepTimeMs);
    WriteBool(store, kCurrentSignalSweep, record.sweeping);
    WriteNumberText(store, kCurrentSignalType, record.waveType);
    WriteBool(store, kCurrentSignalLoop, record.looping);
}

void ReadCurrentSignal(const settings::SettingsStore& store, ToneRecord& record) {
    using namespace settings;
    record.startFrequency = ReadNumberAtStart(store, kCurrentSignalStart);
    record.endFrequency = ReadNumberAtStart(store, kCurrentSignalEnd);
    record.sweepTimeMs = ReadWholeNumber(store, kCurrentSignalSweepTime);
    record.sweeping = ReadBool(store, kCurrentSignalSweep);
    record.waveType = static_cast<std::int16_t>(ReadWholeNumber(store, kCurrentSignalType));
    record.looping = ReadBool(store, kCurrentSignalLoop);
    record.sweepStep = ReadNumberAtStart(store, kCurrentSignalLoopIncrement);
}

// Besides storing entry n, this updates the caller's record with the derived step, unlike
// WriteCurrentSignal. The selected flag is no part of the record, so it is passed separately and
// read back by ReadMemorySelected.
void WriteMemoryEntry(settings::SettingsStore& store, int n, ToneRecord& record, bool selected) {
    using namespace settings;
    constexpr auto kAny = MemoryReader::kStartUp;  // the reader only changes the default
    WriteNumberText(store, MemorySignalStartKey(n, kAny), record.startFrequency);
    WriteNumberText(store, MemorySignalEndKey(n, kAny), record.endFrequency);
    WriteNumberText(store, MemorySignalSweepTimeKey(n), record.sweepTimeMs);
    WriteBool(store, MemorySignalSweepKey(n), record.sweeping);
    WriteNumberText(store, MemorySignalTypeKey(n), record.waveType);
    WriteBool(store, MemorySignalLoopKey(n, kAny), record.looping);
    WriteBool(store, MemorySignalSelectedKey(n), selected);
    record.sweepStep = SweepStepOf(record);
    WriteNumberText(store, MemorySignalLoopIncrementKey(n, kAny), record.sweepStep);
}

// The reader must be passed for the start, end, loop and step keys, whose defaults depend on it;
// the other keys are the same for every reader.
void ReadMemoryEntry(const settings::SettingsStore& store, int n, settings::MemoryReader reader,
                     ToneRecord& record) {
    using namespace settings;
    record.startFrequency = ReadNumberAtStart(store, MemorySignalStartKey(n, reader));
    record.endFrequency = ReadNumberAtStart(store, MemorySignalEndKey(n, reader));
    record.sweepTimeMs = ReadWholeNumber(store, MemorySignalSweepTimeKey(n));
    record.sweeping = ReadBool(store, MemorySignalSweepKey(n));
    record.waveType = static_cast<std::int16_t>(ReadWholeNumber(store, MemorySignalTypeKey(n)));
    record.looping = ReadBool(store, MemorySignalLoopKey(n, reader));
    record.sweepStep = ReadNumberAtStart(store, MemorySignalLoopIncrementKey(n, reader));
}

bool ReadMemorySelected(const settings::SettingsStore& store, int n) {
    return settings::ReadBool(store, settings::MemorySignalSelectedKey(n));
}

int ReadNumberOfTones(const settings::SettingsStore& store) {
    const std::int32_t count = settings::ReadWholeNumber(store, settings::kNumberOfTones);
    // Limits the stored count to 0 through kMemoryCapacity, whatever number the settings hold.
    if (count < 0) {
        return 0;
    }
    return count > kMemoryCapacity ? kMemoryCapacity : count;
}

}  // namespace qm::generator
