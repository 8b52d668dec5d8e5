#pragma once
// One line of JSON with the readings the meter window shows, in the form of the
// command-line analysis: "block", "locked", "peak_bin", "frequency", "input", "output",
// "thd" (8 captions), "db" (8 captions), "total".

#include <cstdint>
#include <string>

#include "engine/BaselineState.h"
#include "engine/MeterControls.h"

namespace qm::app {

std::string ReadingsJson(std::int64_t block, bool locked, std::int32_t peakBin,
                         const engine::MeterControls& controls, std::string_view inputCaption,
                         std::string_view outputCaption);

}  // namespace qm::app
