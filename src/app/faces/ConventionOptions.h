#pragma once
// The options of the standard readings' conventions, which --headless, the sweeps and
// --analyze take: --bandwidth 20k|22k|40k|80k|full, --highpass 400, --weighting none|a|ccir468
// and --thdn-reference fundamental|total. Plain C++.

#include <span>

#include "common/OptionParser.h"
#include "engine/ReadingConventions.h"

namespace qm::app {

std::span<const OptionRow> ConventionOptionGroup();

// The conventions given among `parsed`; those not given stay unset.
engine::ConventionChoices ConventionsOf(const ParsedOptions& parsed);

}  // namespace qm::app
