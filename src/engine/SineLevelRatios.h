#pragma once
// The spectrum as it is shown and given out: per bin of a standard analysis, the mean square of
// a sine whose peak falls on that bin, as a ratio to a full-scale sine's mean square (so that
// 10 log10 of it reads dBFS). The spectrum and scope window draws these values and the remote
// interface's spectrum answer is written from them: both take them from this one function.
// Plain C++.

#include <cstdint>

#include "engine/StandardAnalysis.h"

namespace qm::engine {

// The mean square of a full-scale sine in 16-bit sample units.
inline constexpr double kFullScaleSinePower = 32768.0 * 32768.0 / 2.0;

// analysis.bins() values of a channel (StandardAnalysis::kLeft, kRight) of the last analysis
// into `out`: none below 0.
void SineLevelRatios(const StandardAnalysis& analysis, std::int32_t channel, double* out);

}  // namespace qm::engine
