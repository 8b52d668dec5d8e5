#pragma once
// The options of the command-line converter figures:
//   QuillonMeter --measure dynamic-range|idle-noise|crosstalk|channel-match|linearity
//                [--output OUT.csv] [--settings FILE.ini] [--os-major N]

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "measure/FigureRun.h"

namespace qm::app {

struct MeasureOptions {
    measure::Figure figure = measure::Figure::kDynamicRange;
    std::string output;        // the CSV file; empty: none
    std::string settingsFile;  // empty: the user's store
    std::optional<int> osMajor;
};

// Parses the arguments after the program name, the first being --measure. Refuses an unknown
// figure, a value given twice, and an output that cannot be written (before the measurement
// runs). On an error returns nothing and sets `error` to one line.
std::optional<MeasureOptions> ParseMeasureOptions(std::span<const std::string_view> args, std::string& error);

}  // namespace qm::app
