#pragma once
// The intermodulation readings, taken from the power spectrum of the standard analysis's last
// analysis (so they cost only a few sums per block beside it).
//
// Method: each tone is the highest bin within a few lobes of its nominal frequency, refined
// below one bin as the standard analysis does, and its power is the sum of its main lobe.
// Each product lies at its frequency from the tones found; its power is read from the bin
// nearest to it, corrected by the window's response at their distance, less the noise that
// bin holds at the density of the bins just beside the product's lobe. Amplitudes are the
// square roots of those powers. Where the lobes of neighbouring products would overlap (too
// few blocks for the tones' spacing), or a product lies beyond 0.45 x the rate, there is no
// reading.
//
// Plain C++; allocates nothing.

#include <cstdint>

#include "engine/ImdReadings.h"
#include "engine/StandardAnalysis.h"
#include "generator/ImdSignal.h"

namespace qm::engine {

// The readings of `channel` (StandardAnalysis::kLeft or kRight) of the analysis's last
// Analyse, for the kind's tones near f1Hz and f2Hz (as ImdTonesFor gives them).
ImdReadings ReadImd(const StandardAnalysis& analysis, std::int32_t channel, const generator::ImdTones& tones);

}  // namespace qm::engine
