// Cost of the settings file's writes: every write is synced to disk, so a caller that writes
// many keys in a row (the generator's memory save) pays one file rewrite per key.

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <string>

#include "settings/QtSettingsStore.h"
#include "settings/SettingKeys.h"
#include "settings/SettingValues.h"
#include "settings/SettingsWriteGroup.h"

namespace qm::settings {
namespace {

// A file holding about as much as the program's own: the baseline, window positions and a
// full signal memory.
void FillLikeTheProgram(SettingsStore& store) {
    for (int i = 0; i < kBaselineOrders; ++i) {
        WriteNumberText(store, ThdKey(i), 0.0123 * i);
        WriteNumberText(store, DbKey(i), -60.25 - i);
    }
    for (std::string_view window : {kFrmMain, kFrmDevices, kFrmSound, kFrmSoundVista}) {
        WriteWholeNumber(store, WindowLeftKey(window), 1200);
        WriteWholeNumber(store, WindowTopKey(window), 900);
    }
}

// Each call issues one delete and then 10 + 8 * kMemorySignals writes, so 20 signals would mean
// 170 writes. Outside a group each of them pays for its own synced rewrite, which is the cost the
// two whole-memory benchmarks compare.
void SaveMemory(SettingsStore& store) {
    // Stays ahead of the writes: run after them, it could remove values this call has just stored.
    store.DeleteSetting(kSignalGeneratorSection);
    WriteWholeNumber(store, kLevel, -20);
    WriteNumberText(store, kMuteMeter, 1);
    WriteWholeNumber(store, kNumberOfTones, kMemorySignals);
    WriteNumberText(store, kCurrentSignalStart, 1000);
    WriteNumberText(store, kCurrentSignalEnd, 20);
    WriteNumberText(store, kCurrentSignalSweepTime, 0);
    WriteBool(store, kCurrentSignalSweep, false);
    WriteWholeNumber(store, kCurrentSignalType, 0);
    WriteBool(store, kCurrentSignalLoop, false);
    WriteNumberText(store, kCurrentSignalLoopIncrement, 0);
    // Signals are numbered from 1 up to and including kMemorySignals. For n = 3 the start is 300,
    // the end 6000 and the type 3; n = 4 brings the type back to 0.
    for (int n = 1; n <= kMemorySignals; ++n) {
        WriteNumberText(store, MemorySignalStartKey(n, MemoryReader::kStartUp), 100.0 * n);
        WriteNumberText(store, MemorySignalEndKey(n, MemoryReader::kStartUp), 2000.0 * n);
        WriteNumberText(store, MemorySignalSweepTimeKey(n), 500);
        WriteBool(store, MemorySignalSweepKey(n), true);
        WriteWholeNumber(store, MemorySignalTypeKey(n), n % 4);
        WriteBool(store, MemorySignalLoopKey(n, MemoryReader::kStartUp), false);
        WriteBool(store, MemorySignalSelectedKey(n), true);
        WriteNumberText(store, MemorySignalLoopIncrementKey(n, MemoryReader::kStartUp), 10);
    }
}

void BM_SaveOneSetting(benchmark::State& state) {
    // Declared before the store, so the store is destroyed first and its folder outlives it. The
    // filling below runs ahead of the timed loop and is not measured.
    QTemporaryDir dir;
    QtSettingsStore store((dir.path() + QStringLiteral("/settings.ini")).toStdString());
    FillLikeTheProgram(store);
    SaveMemory(store);
    int n = 0;
    for (auto _ : state) {
        // Alternates 1, 0, 1, so no iteration writes the value that the previous one stored.
        WriteWholeNumber(store, kAuto, ++n % 2);
    }
}
BENCHMARK(BM_SaveOneSetting)->Unit(benchmark::kMicrosecond);

void BM_SaveWholeSignalMemory(benchmark::State& state) {
    QTemporaryDir dir;
    QtSettingsStore store((dir.path() + QStringLiteral("/settings.ini")).toStdString());
    FillLikeTheProgram(store);
    for (auto _ : state) {
        SaveMemory(store);
    }
}
BENCHMARK(BM_SaveWholeSignalMemory)->Unit(benchmark::kMillisecond);

void BM_SaveWholeSignalMemoryAsOneGroup(benchmark::State& state) {
    QTemporaryDir dir;
    QtSettingsStore store((dir.path() + QStringLiteral("/settings.ini")).toStdString());
    FillLikeTheProgram(store);
    for (auto _ : state) {
        // Made inside the loop so that the group ends with each iteration: its destructor runs
        // after SaveMemory and within the measured time.
        SettingsWriteGroup group(store);
        SaveMemory(store);
    }
}
BENCHMARK(BM_SaveWholeSignalMemoryAsOneGroup)->Unit(benchmark::kMillisecond);

void BM_ReadOneSetting(benchmark::State& state) {
    QTemporaryDir dir;
    QtSettingsStore store((dir.path() + QStringLiteral("/settings.ini")).toStdString());
    FillLikeTheProgram(store);
    SaveMemory(store);
    for (auto _ : state) {
        // The key is in the file only while kBaselineOrders is above 3; FillLikeTheProgram then
        // stored 0.0123 * 3 = 0.0369 under it.
        benchmark::DoNotOptimize(ReadNumberAtStart(store, ThdKey(3)));
    }
}
BENCHMARK(BM_ReadOneSetting);

}  // namespace
}  // namespace qm::settings
