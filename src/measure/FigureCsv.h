#pragma once
// A converter figure's readings as CSV: one row a point for a curve (crosstalk, channel
// match, linearity), one row a channel for a single figure (dynamic range, idle noise). Numbers
// in their shortest exact form; a reading without a value is an empty field. Plain C++.

#include <string>

#include "measure/FigureRun.h"

namespace qm::measure {

// The header line of a figure's CSV (without its line end).
std::string FigureCsvHeader(Figure figure);
// The header and a line for each row or channel of a completed run.
std::string FigureCsv(const FigureRun& run);

}  // namespace qm::measure
