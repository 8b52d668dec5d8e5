#pragma once
// The sound-path check's least-squares fits: each captured channel over the noise as a short
// filter of each played channel plus a constant, the filter's gain, delay and spread, and
// what a sinusoid leaves of a sine section.

#include <array>
#include <cstdint>

#include "engine/PathSequence.h"

namespace qm::engine::pathcheck {

constexpr int kTaps = 8;                  // fitted taps either side of the delay
constexpr int kTapCount = 2 * kTaps + 1;  // per played channel

using Taps = std::array<double, kTapCount>;

constexpr int kDcStretches = 8;

struct Fit {
    // taps[c][p][k + kTaps]: captured channel c from played channel p at delay + k.
    std::array<std::array<Taps, 2>, 2> taps{};
    std::array<double, 2> dc{};
    // The standard error of dc from how far the mean of what the fit leaves moves between
    // kDcStretches equal stretches: what the short filter cannot follow at low frequencies
    // (the slow tail of a path that blocks DC) wanders from stretch to stretch, which the
    // energy left alone does not show.
    std::array<double, 2> dcError{};
    std::array<double, 2> residual{};  // energy the fit leaves
    std::array<double, 2> fitted{};    // energy of the fitted signal without its DC
};

// Fits captured frames delay + first .. delay + last - 1 against the played sequence.
Fit FitFilter(const PathSequence& sequence, const double* captured, std::int64_t delay, std::int64_t first,
              std::int64_t last);

// The index of the largest tap by magnitude.
int LargestTap(const Taps& taps);

// The filter's delay in frames re the fitted delay, from its phase at `hz` (a pure delay d
// turns the phase by -w d), taken near the largest tap so that it needs no unwrapping.
double PhaseDelay(const Taps& taps, double hz, std::int32_t rate);

// The filter's gain at `hz`.
double Response(const Taps& taps, double hz, std::int32_t rate);

// Energy of the taps beside the largest, re the largest.
double Spread(const Taps& taps);

// What a sinusoid at `hz` (with a linear change of phase and level, and a constant) leaves of
// channel c over the middle 80 % of the sine section at `start`, re the sinusoid's energy (of
// the played channel c when `captured` is null).
double SineResidual(const PathSequence& sequence, const double* captured, std::int64_t delay,
                    std::int64_t start, int c, double hz);

}  // namespace qm::engine::pathcheck
