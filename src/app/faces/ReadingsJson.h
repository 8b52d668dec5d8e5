#pragma once
// One line of JSON with the readings the meter window shows, in the form of the
// command-line analysis: "block", "locked", "peak_bin", "frequency", "input", "output",
// "thd" (8 captions), "db" (8 captions), "total", "format" (the samples' format: "16", "24",
// "32f" of a stream, also "8", "32", "64f" of a file); then, when given, the standard readings of
// each channel as "left" and "right": "fundamental_hz", "fundamental_dbfs", "harmonics_dbc"
// (8 numbers), "thd_percent", "noise_dbfs", "thdn_percent", "thdn_db", "sinad_db", "snr_db",
// "enob" (null where a reading has no value) and "settled". Written by the common JSON
// writer: the same bytes in every locale, each key once.

#include <cstdint>
#include <string>

#include "common/JsonWriter.h"
#include "engine/BaselineState.h"
#include "engine/ChannelReadings.h"
#include "engine/MeterControls.h"

namespace qm::app {

std::string ReadingsJson(std::int64_t block, bool locked, std::int32_t peakBin,
                         const engine::MeterControls& controls, std::string_view inputCaption,
                         std::string_view outputCaption, std::string_view format,
                         const engine::ChannelReadings* left = nullptr,
                         const engine::ChannelReadings* right = nullptr);

// {"fundamental_hz":..,..,"settled":..} of one channel.
JsonObject ChannelReadingsJson(const engine::ChannelReadings& readings);

}  // namespace qm::app
