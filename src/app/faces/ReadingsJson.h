#pragma once
// One line of JSON with the readings the meter window shows, in the form of the
// command-line analysis: "block", "locked", "peak_bin", "frequency", "input", "output",
// "thd" (8 captions), "db" (8 captions), "total", "format" (the samples' format: "16", "24",
// "32f" of a stream, also "8", "32", "64f" of a file), the conventions of the standard readings
// ("bandwidth_hz": [low, high] of the band read, "weighting": "none", "a" or "ccir468" of the
// noise and SNR, "thdn_reference": "fundamental" or "total"); then, when given, the standard readings of
// each channel as "left" and "right": "fundamental_hz", "fundamental_dbfs", "harmonics_dbc"
// (8 numbers), "thd_percent", "noise_dbfs", "thdn_percent", "thdn_db", "sinad_db", "snr_db",
// "enob" (null where a reading has no value), "settled" and "multitone" (another tone plays
// beside the fundamental: THD+N, SINAD, SNR and ENOB read one tone); on a calibrated channel also
// "fundamental_vrms", "fundamental_dbv", "fundamental_dbu" and, with a load, "power_w"; while
// an intermodulation pair is measured, "imd": {"kind", "f1_hz", "f2_hz", then "imd_percent"
// and "imd_db" (SMPTE, DIN) or "d2_percent", "d2_db", "d3_percent" and "d3_db" (CCIF), and
// "products": [{"hz", "dbc"}, ...]}. Written by the common JSON writer: the same bytes in
// every locale, each key once.

#include <array>
#include <cstdint>
#include <string>

#include "common/JsonWriter.h"
#include "engine/BaselineState.h"
#include "engine/ChannelReadings.h"
#include "engine/ImdReadings.h"
#include "engine/MeterControls.h"
#include "engine/ReadingConventions.h"
#include "session/CycleSnapshot.h"

namespace qm::app {

// The conventions the standard readings were read by, and the band that gave at the rate.
struct LineConventions {
    engine::ReadingConventions conventions;
    engine::MeasurementBand band;
};

// What a channel's readings carry beyond the standard ones.
struct ChannelExtras {
    double fullScaleVrms = 0.0;  // volts RMS of a full-scale sine; not above 0: not calibrated
    double loadOhms = 0.0;       // not above 0: no power
    const engine::ImdReadings* imd = nullptr;
};

// Where the standard readings of a live stream come from: "reading": {"first_block",
// "last_block" (the blocks their span holds), "monotonic_s" (when they were made, seconds of
// the steady clock), "settled" (whole, wholly after the generator's latest change came back,
// and both channels steady)}.
struct ReadingSpan {
    std::int64_t firstBlock = 0;
    std::int64_t lastBlock = 0;
    double monotonicSeconds = 0.0;
    bool settled = false;
};

std::string ReadingsJson(std::int64_t block, bool locked, std::int32_t peakBin,
                         const engine::MeterControls& controls, std::string_view inputCaption,
                         std::string_view outputCaption, std::string_view format,
                         const LineConventions& conventions, const engine::ChannelReadings* left = nullptr,
                         const engine::ChannelReadings* right = nullptr,
                         const std::array<ChannelExtras, 2>& extras = {}, const ReadingSpan* span = nullptr);

// The same line of a published cycle's snapshot: what --headless prints and the remote
// interface answers.
std::string ReadingsJson(const session::CycleSnapshot& cycle);

// {"fundamental_hz":..,..,"settled":..} of one channel, with its extras.
JsonObject ChannelReadingsJson(const engine::ChannelReadings& readings, const ChannelExtras& extras = {});

// {"kind":..,"f1_hz":..,..,"products":[..]} of one channel's intermodulation readings.
JsonObject ImdReadingsJson(const engine::ImdReadings& imd);

}  // namespace qm::app
