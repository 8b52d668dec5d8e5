#pragma once
// The intermodulation readings, taken from the power spectrum of the standard analysis's last
// analysis (so they cost only a few sums per block beside it).
//
// Method: each tone is the highest bin within a few lobes of its nominal frequency, refined
// below one bin as the standard analysis does, and its power is the sum of its main lobe.
// Lobes and bins are those of the analysis's own transform, whose length grows with the rate
// (so a lobe spans the same bins at every rate). Each product lies at its frequency from the
// tones found; its power is read from the bin nearest to it, corrected by the window's
// response at their distance, less the noise that bin holds at the density of the bins just
// beside the product's lobe. Amplitudes are the square roots of those powers.
//
// There is no reading where the lobes of neighbouring products would overlap, or leave fewer
// than a few free bins between them to tell the noise's density (too few blocks for the
// tones' spacing); where a product lies beyond 0.45 x the rate; and where the signal holds no
// pair of the kind: a tone whose lobe is not 20 dB over the noise it holds, tones more than
// 40 dB apart, or a pair that holds less power than all the rest of the spectrum.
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
