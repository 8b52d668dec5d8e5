#pragma once
// What every channel's standard readings in a JSON line must obey, whatever the signal:
// - nothing measured is null: without a fundamental every other reading but the noise is
//   null; THD is null exactly when no harmonic is in the band, a number when one is;
// - with a fundamental, THD+N, SINAD, SNR, ENOB and the noise are numbers;
// - THD+N is never below THD, nor below the noise alone (the noise re the fundamental);
// - SINAD is (fundamental + THD+N) / THD+N, which is -THD+N within 0.0005 dB wherever THD+N
//   is below -33 dB; THD+N in percent and in dB are one figure; SNR is the fundamental's
//   level less the noise's; THD is the RSS of the harmonics printed;
// - ENOB is never above the format's bits plus one, counted as the readings count them: over
//   the band, and re full scale. The band holds only (band's width) / (half the rate) of a
//   white rounding noise, which adds half the log2 of its inverse (0.13 bits at 48000 Hz,
//   1.13 at 192000 Hz); a float sample is rounded to its 24-bit significand (and sign)
//   relative to its own size, so a float tone L dB below full scale has |L| / 6.02 bits more
//   re full scale than one at full scale.
// Each comparison allows the printed figures' rounding (3 decimals for dB and bits, 6
// significant digits for percentages) and nothing more.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace qm::test {

// The highest ENOB that a signal in a JSON line's "format" ("8", "16", "24", "32", "32f",
// "64f") can read at `rate` with its fundamental at `fundamentalDbfs`: the bits (for a float
// format its significand and sign) plus one, plus the band's and the level's bits above;
// infinity for a format not known.
double EnobCeiling(std::string_view format, double rate, double fundamentalDbfs);

// The invariants that one channel's readings (the object "left" or "right" of a line of a
// signal in `format` at `rate`) break, one sentence each; empty when it obeys them all.
std::vector<std::string> ReadingInvariantFaults(const nlohmann::json& channel, std::string_view format,
                                                double rate);

}  // namespace qm::test
