#pragma once
// What every channel's standard readings in a JSON line must obey, whatever the signal:
// - nothing measured is null: without a fundamental every other reading but the noise is
//   null; THD is null exactly when no harmonic is in the band, a number when one is;
// - with a fundamental, THD+N, SINAD, SNR, ENOB and the noise are numbers;
// - THD+N is never below THD, nor below the noise alone (the noise re the fundamental);
// - SINAD is -THD+N; THD+N in percent and in dB are one figure; SNR is the fundamental's
//   level less the noise's; THD is the RSS of the harmonics printed;
// - ENOB is never above the format's bits plus one (ENOB being the bits of an ideal quantizer
//   of the same full scale, its noise spread up to half the rate). A float sample is rounded
//   to its 24-bit significand (and its sign) relative to its own size, not to full scale: a
//   float tone L dB below full scale carries |L| / 6.02 bits more re full scale than one at
//   full scale, which a float format's bits count too.
// Each comparison allows the printed figures' rounding (3 decimals for dB and bits, 6
// significant digits for percentages) and nothing more.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace qm::test {

// The highest ENOB that a signal in a JSON line's "format" ("8", "16", "24", "32", "32f",
// "64f") can read with its fundamental at `fundamentalDbfs`: the bits (for a float format its
// significand and sign, and the level's bits below full scale) plus one; infinity for a
// format not known.
double EnobCeiling(std::string_view format, double fundamentalDbfs);

// The invariants that one channel's readings (the object "left" or "right" of a line whose
// "format" is `format`) break, one sentence each; empty when it obeys them all.
std::vector<std::string> ReadingInvariantFaults(const nlohmann::json& channel, std::string_view format);

}  // namespace qm::test
