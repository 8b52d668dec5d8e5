#pragma once
// A converter figure's readings as one JSON line (the --measure face's, the remote
// interface's): which figure, the rate and format it ran at, the band and the weighting its
// readings name, each channel's readings for a single figure, the points and the figures of
// merit for a curve. Null where a reading has no value. Plain C++.

#include <string>

#include "measure/FigureRun.h"

namespace qm::measure {

// The line's text without a line end; `run` completed.
std::string FigureJson(const FigureRun& run);

}  // namespace qm::measure
