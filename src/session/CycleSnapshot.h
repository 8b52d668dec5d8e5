#pragma once
// One typed picture of a published cycle, taken once when the cycle publishes: the engine's
// lock, the captions the window shows, both channels' standard readings with what they carry
// beyond them (calibration, the intermodulation readings), where the readings' span lies, and
// the analysis whose spectrum they were read from. The JSON lines (--headless, the remote
// interface's readings, --analyze), the plans' values and the window's captions are all
// written from it, the readings through the one table of names (engine/ReadingNames.h).
// Plain C++.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/BaselineState.h"
#include "engine/ChannelReadings.h"
#include "engine/ImdReadings.h"
#include "engine/MeterControls.h"
#include "engine/ReadingConventions.h"
#include "engine/StandardAnalysis.h"

namespace qm::session {

// The meter's captions as the window shows them after the cycle.
struct CycleCaptions {
    std::string frequency;                           // the frequency box
    std::string input;                               // the input level
    std::string output;                              // the output level ("Muted")
    std::array<std::string, engine::kOrders> thd{};  // THD to each order, %
    std::array<std::string, engine::kOrders> db{};   // each harmonic, dB
    std::string total;                               // the THD box
};

// The captions the meter's controls hold now, with the level rows' captions.
CycleCaptions CaptionsOf(const engine::MeterControls& controls, std::string_view input,
                         std::string_view output);

struct ChannelSnapshot {
    engine::ChannelReadings readings;
    double fullScaleVrms = 0.0;              // volts RMS of a full-scale sine; not above 0: not calibrated
    double loadOhms = 0.0;                   // not above 0: no power
    std::optional<engine::ImdReadings> imd;  // while a two-tone signal is measured
};

// The blocks the standard readings span, when they were made, and whether they settled.
struct SnapshotSpan {
    std::int64_t firstBlock = 0;
    std::int64_t lastBlock = 0;
    double monotonicSeconds = 0.0;
    bool settled = false;
};

struct CycleSnapshot {
    std::int64_t block = 0;  // the block that published it, counted from 1 since capture started
    bool locked = false;     // the engine's lock onto the frequency box's tone
    std::int32_t peakBin = 0;
    CycleCaptions captions;
    std::string format;  // the samples' format: "16", "24", "32f"
    engine::ReadingConventions conventions;
    engine::MeasurementBand band;
    bool withReadings = false;  // the standard readings below are given
    std::array<ChannelSnapshot, 2> channels{};
    std::optional<SnapshotSpan> span;  // a live stream's readings
    // The analysis the readings were read from (its spectrum); valid until the next block.
    const engine::StandardAnalysis* spectrum = nullptr;
};

}  // namespace qm::session
