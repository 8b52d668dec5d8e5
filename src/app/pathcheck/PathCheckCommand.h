#pragma once
// The sound-path check's faces outside its window: the findings as one JSON object, and
//   QuillonMeter --check-path [--settings FILE.ini] [--os-major N]
// which runs the check headless on the devices of the settings and prints that object.

#include <functional>
#include <string>
#include <string_view>

#include "engine/PathCheck.h"

namespace qm::app {

class frmMain;

// {"sample_rate":..,"format":"16"|"24"|"32f","latency_frames":..,"bit_exact":..,"truncated_to_bits":..,
// "gain_db":{"left":..,"right":..},
// "resampled":..,"drift_ppm":..,"channels":"..","polarity":{"left":"normal"|"inverted"|null,..},
// "crosstalk_db":{..},"dc_dbfs":{..},"residual_db":{..},"verdict":".."}; null where a
// finding has no value (a channel that does not come back, no leak or DC at all, no low bits
// cut).
std::string PathFindingsJson(const engine::PathFindings& findings, const std::string& verdict,
                             std::string_view format);

// Starts the check as soon as the window's sound runs. At the end prints the JSON object on
// standard output and calls done(0); when the sequence did not come back, says so on standard
// error and calls done(1); when the check cannot start, done(1) after the reason. `keep`, when
// given, is handed the printed object and gives the exit code for done (0, or 2 when it could
// not keep it).
void StartHeadlessPathCheck(frmMain& window, std::function<void(int exitCode)> done,
                            std::function<int(const std::string& json)> keep = {});

}  // namespace qm::app
