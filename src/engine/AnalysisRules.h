#pragma once
// The small decision rules of the analysis, kept apart so that they can be checked on their
// own: the measurable band, the fundamental search and the lock test. Allocation-free.

#include <cstdint>

namespace qm::engine {

inline constexpr std::int32_t kOrderOneBinLimit = 2047;       // order 1 needs 2f below this bin
inline constexpr std::int32_t kLockTolerance = 14;            // Hz, exclusive
inline constexpr std::int32_t kLockToleranceTopRate = 48000;  // Hz: up to here the window is 14 Hz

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

// The lock window's half width in Hz (exclusive) at sampleRate: 14 Hz up to 48000 Hz. Above,
// half a bin is wider than 14 Hz, so a tone's strongest bin can lie further than that from its
// frequency and the tone would never lock; and in the lowest bins, where the block holds only a
// few periods, the mirror of the tone's negative frequency and the filter's lower edge can move
// the strongest bin one bin further. There the window reaches a whole bin either side of the set
// frequency, plus the hertz that the floor of the bin's frequency loses: floor(binWidth) + 2
// (25 Hz at 88200 and 96000 Hz, 45 Hz at 176400 Hz, 48 Hz at 192000 Hz).
std::int32_t LockTolerance(std::int32_t sampleRate);

// The lock test at sampleRate: IsLocked with LockTolerance(sampleRate). Above 48000 Hz a
// strongest bin of 0 (a tone so low that the block holds less than about one and a half of
// its periods, seen as a direct level) never locks: bin 0 has no harmonics to measure.
bool IsLockedAt(std::int32_t sampleRate, double setFrequency, std::int32_t peakBin,
                std::int64_t peakFrequency);

// The lock test: setFrequency is the number read from the frequency text; it is rounded to a
// whole number (halves to even) and locks when not 0 and within `tolerance` Hz (exclusive) of
// peakFrequency. A value beyond the 32-bit range, or not finite, never locks.
bool IsLocked(double setFrequency, std::int64_t peakFrequency, std::int32_t tolerance = kLockTolerance);

}  // namespace qm::engine
