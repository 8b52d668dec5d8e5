#pragma once
// What a remote request or a test plan's step asks of the function generator: its tones, the
// level, the output's dither, whether its fixed tones play on the meter's bins and whether it
// plays. Each part left out stays as it is. Plain C++.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "measure/SweepPlan.h"

namespace qm::measure {

inline constexpr double kHighestToneHz = 96000.0;  // half the highest sample rate
inline constexpr std::int32_t kLongestSweepMs = 10000;
inline constexpr double kLowestLevelDb = -70.0;  // the level slider's range, dB
inline constexpr std::size_t kMostTones = 8;

struct ToneRequest {
    std::int16_t waveType = 0;  // index into kWaveTypes (common/WaveTypes.h)
    double startHz = 1000.0;
    double endHz = 1000.0;  // left out: the start frequency
    std::int32_t sweepMs = 0;
    bool loop = false;
};

struct GeneratorRequest {
    std::optional<std::vector<ToneRequest>> tones;  // 1 to kMostTones
    // Entries of the signal memory to play together, numbered from 1 as the page lists them;
    // not with `tones`.
    std::optional<std::vector<std::int32_t>> memory;
    // kLowestLevelDb to 0; "level_dbfs" (kMinToneDbfs to kMaxToneDbfs, a sine's dBFS as the
    // sweeps take it) comes here as the same level below the maximum
    std::optional<double> levelDb;
    std::optional<bool> dither;
    std::optional<bool> meterBins;  // "On the Meter's Bins"
    std::optional<bool> running;
};

// Reads {"tones": [...] or "memory": [N, ...], "level": L or "level_dbfs": D, "dither": B,
// "meter_bins": B, "running": B}; `path` names
// the object in errors. Throws JsonFieldError.
GeneratorRequest ReadGeneratorRequest(const nlohmann::json& value, const std::string& path);

using SweepSettings = std::variant<FrequencySweepSettings, LevelSweepSettings>;

struct SweepRequest {
    SweepSettings settings;
    bool frequencyToGiven = false;  // a frequency sweep without "to" ends at the band's top
};

// The request's points at `sampleRate`. Throws SweepSettingsError.
std::vector<SweepPoint> SweepRequestPoints(const SweepRequest& request, std::int32_t sampleRate);

// Reads {"kind": "frequency", "from", "to", "points_per_octave", "level_dbfs"} or {"kind":
// "level", "frequency", "from", "to", "step"}; fields left out take the sweep windows'
// defaults. `kind` may be left out when `expectedKind` ("frequency" or "level") is given, and
// must then equal it. Throws JsonFieldError.
SweepRequest ReadSweepRequest(const nlohmann::json& value, const std::string& path,
                              const std::string& expectedKind = "");

}  // namespace qm::measure
