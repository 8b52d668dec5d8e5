#pragma once
// The signal memory and the current signal as the settings store keeps them: the one-line
// entry text of a stored signal and its parsing back into a tone record, and the keys of the
// section "Signal Generator" that hold the current signal and the stored signals. Plain C++:
// the window supplies the widget states, this code only builds texts and reads and writes
// keys. Called from the window's thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "generator/ToneGenerator.h"
#include "settings/SettingKeys.h"
#include "settings/SettingsStore.h"

namespace qm::generator {

inline constexpr int kMemoryCapacity = settings::kMemorySignals;  // entries of the signal memory

// Waveform names in the order of the waveform list: "Sine", "Square", "Triangle", "Sawtooth".
std::string_view WaveName(int waveType);

// The entry text of a stored signal, e.g. "20Hz / 20000Hz  / Sine / 5000ms / Loop" for a
// looping sweep or "1000Hz / NA / Sine / NA / No Loop" for a fixed tone. Frequencies in Hz,
// sweep time in ms; the end frequency and the time are shown only when `sweeping`.
std::string MemoryEntryText(double startFrequency, double endFrequency, bool sweeping,
                            std::int32_t sweepTimeMs, std::string_view waveName, bool loop);

// Reads an entry text back into `record`: start and end frequency, waveform (left unchanged
// when the name is not recognised), sweep time, sweeping and looping. Texts not made by
// MemoryEntryText give zeros for the fields that cannot be found.
void ParseMemoryEntry(std::string_view text, ToneRecord& record);

// Hz per 1 ms tick of a sweep from start to end in sweepTimeMs; 0 when not sweeping.
double SweepStepOf(const ToneRecord& record);

// The current signal's keys ("Current Signal ..."), written in the order Loop Increment,
// Start, End, Sweep Time, Sweep, Type, Loop. The loop increment is the record's sweep step.
void WriteCurrentSignal(settings::SettingsStore& store, const ToneRecord& record);
// Fills start, end, sweep time, sweeping, waveform, looping and sweep step from the keys,
// with the start-up defaults (1000 Hz, 20 Hz, 0 ms, not sweeping, sine, no loop, 0).
void ReadCurrentSignal(const settings::SettingsStore& store, ToneRecord& record);

// Entry n (1..8): its seven keys and its selection, in the order Start, End, Sweep Time,
// Sweep, Type, Loop, Selected, Loop Increment. `record.sweepStep` is set to SweepStepOf.
void WriteMemoryEntry(settings::SettingsStore& store, int n, ToneRecord& record, bool selected);
// Fills start, end, sweep time, sweeping, waveform, looping and sweep step of entry n with
// the defaults of the reader (the restore at start-up or Start Memory).
void ReadMemoryEntry(const settings::SettingsStore& store, int n, settings::MemoryReader reader,
                     ToneRecord& record);
bool ReadMemorySelected(const settings::SettingsStore& store, int n);
// "NumberOfTones", limited to 0..kMemoryCapacity (a larger count only comes from an edited
// store; the memory never holds more).
int ReadNumberOfTones(const settings::SettingsStore& store);

}  // namespace qm::generator
