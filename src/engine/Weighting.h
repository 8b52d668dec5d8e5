#pragma once
// The frequency weightings of noise readings, as the analysers' standards define them, applied
// to a power spectrum bin by bin (the readings are made from a transform, so the filter is its
// exact response at each bin's frequency, not an approximation of it by a recursive filter):
// - A: IEC 61672-1, the analogue response of its Annex E (poles at 20.6, 107.7, 737.9 and
//   12194 Hz), 0 dB at 1000 Hz;
// - CCIR-468: ITU-R BS.468-4, the response of its formula, 0 dB at 1000 Hz and +12.2 dB at
//   6300 Hz (the ITU form, not the variant referred to 2 kHz). The standard pairs it with a
//   quasi-peak detector; here it weights an RMS reading, as most data sheets quote it.
// Plain C++, no state.

#include <optional>
#include <string_view>

namespace qm::engine {

enum class Weighting { kNone, kA, kCcir468 };

// The weighting's gain at `hz` in dB (0 for none); -infinity at 0 Hz for A and CCIR-468.
double WeightingGainDb(Weighting weighting, double hz);
// The same as a factor on power (10^(dB / 10)), 0 at 0 Hz.
double WeightingPowerGain(Weighting weighting, double hz);

// The option's names: "none", "a", "ccir468".
std::string_view WeightingName(Weighting weighting);
std::optional<Weighting> ParseWeighting(std::string_view name);
// The unit of a level or ratio read through it: "dB", "dB(A)", "dB CCIR".
std::string_view WeightingUnit(Weighting weighting);

}  // namespace qm::engine
