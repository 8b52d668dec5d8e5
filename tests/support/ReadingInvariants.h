#pragma once
// What every channel's standard readings in a JSON line must obey, whatever the signal:
// - nothing measured is null: without a fundamental every other reading but the noise is
//   null; THD is null exactly when no harmonic is in the band, a number when one is;
// - with a fundamental, THD+N, SINAD, SNR, ENOB and the noise are numbers;
// - THD+N is never below THD, nor below the noise alone (the noise re the fundamental);
// - SINAD is (fundamental + THD+N) / THD+N, which is -THD+N within 0.0005 dB wherever THD+N
//   is below -33 dB; THD+N in percent and in dB are one figure; SNR is the fundamental's
//   level less the noise's; THD is the RSS of the harmonics printed;
// - ENOB is never above the format's bits plus one.
// Each comparison allows the printed figures' rounding (3 decimals for dB and bits, 6
// significant digits for percentages) and nothing more.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace qm::test {

// The bits of a JSON line's "format" ("16", "24", "32f", "8", "32", "64f"): the significand's
// bits for the float formats (24 and 53); 0 for a format not known.
int FormatBits(std::string_view format);

// The invariants that one channel's readings (the object "left" or "right" of a line) break,
// one sentence each; empty when it obeys them all.
std::vector<std::string> ReadingInvariantFaults(const nlohmann::json& channel, int formatBits);

}  // namespace qm::test
