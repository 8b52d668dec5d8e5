#pragma once
// The small decision rules of the analysis, kept apart so that they can be checked on their
// own: the measurable band, the fundamental search and the lock test. Allocation-free.

#include <cstdint>

namespace qm::engine {

inline constexpr std::int32_t kOrderOneBinLimit = 2047;  // order 1 needs 2f below this bin
inline constexpr std::int32_t kLockTolerance = 14;       // Hz, exclusive

// binWidth = sampleRate / 4096 Hz, as a 32-bit float (exact for every supported rate).
float BinWidth(std::int32_t sampleRate);

// Highest harmonic bin (exclusive) measured for orders 2 to 8 and for every ratio:
// (sampleRate \ 2 - 1000) \ round(binWidth). 0 when round(binWidth) is 0.
std::int32_t BandLimit(std::int32_t sampleRate);

// The fundamental search over magnitude[0..count - 1]: a bin replaces the held one only when
// its magnitude is strictly greater than the held magnitude rounded to a whole number
// (halves to even). 0 when no bin is above 0.
std::int32_t FindPeakBin(const double* magnitude, std::int32_t count);

// floor(binWidth x bin), Hz.
std::int64_t PeakFrequency(float binWidth, std::int32_t bin);

// The lock test: setFrequency is the number read from the frequency text; it is rounded to a
// whole number (halves to even) and locks when not 0 and within 14 Hz (exclusive) of
// peakFrequency. A value beyond the 32-bit range, or not finite, never locks.
bool IsLocked(double setFrequency, std::int64_t peakFrequency);

}  // namespace qm::engine
