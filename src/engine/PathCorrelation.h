#pragma once
// The sound-path check's delay search: the lag at which the captured channels correlate best
// with the played noise, over both pairs of channels (so that a swap is found as well), by FFT.

#include <cstdint>

#include "engine/PathSequence.h"

namespace qm::engine::pathcheck {

struct DelaySearch {
    std::int64_t lag = 0;
    double correlation = 0.0;  // the best pair's normalised correlation at the lag
};

// The lag (0 to frames - noise) at which the captured channels match the played noise best.
DelaySearch FindDelay(const PathSequence& sequence, const double* captured, std::int64_t frames);

}  // namespace qm::engine::pathcheck
