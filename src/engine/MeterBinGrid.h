#pragma once
// The meter's bin grid. Its block of 2048 frames is not windowed and is zero-padded to the
// 4096-point transform, so a tone leaves no trace in the other even bins only when it lies
// exactly on an even bin (a whole number of its periods in the block, sampleRate / 2048 Hz
// apart); between them it leaks into every bin, the harmonics' bins among them, and the THD
// the meter reads there is the leakage's as much as the signal's. Plain C++, allocation-free.

#include <cstdint>

namespace qm::engine {

// The grid's spacing: an even bin, sampleRate / 2048 Hz (23.4375 Hz at 48000 Hz).
double MeterBinStep(std::int32_t sampleRate);

// The frequency of the even bin nearest hz, from even bin 2 (one step) to even bin 2046 (the
// last below the Nyquist frequency): 1007.8125 Hz for 1000 Hz at 48000 Hz. hz itself when
// it is not finite or the rate is not positive.
double NearestMeterBinFrequency(double hz, std::int32_t sampleRate);

// What the leakage of one block's tone does to the meter's THD: where the tone lies between
// its two nearest even bins, and the THD in percent that its leakage alone puts into the
// harmonic bins k x peakBin the meter reads (k = 2 up to 9, as far as they lie below
// bandLimit; the 2nd below bin 2047 at least). For a tone on an even bin both are 0.
struct MeterBinLeakage {
    double offsetBins = 0.0;  // distance from the nearest even bin, in even bins, 0 to 0.5
    double thdPercent = 0.0;
};

// From the filtered magnitudes A(0..2048) of a block and its strongest bin: the ratio of the
// two even bins around the tone gives its distance from the nearer (for a rectangular block
// the spectrum on the even bins is a Dirichlet kernel, whose neighbours stand in the ratio
// d / (1 - d)), and the kernel at each harmonic bin gives its leakage there.
MeterBinLeakage EstimateMeterBinLeakage(const double* magnitude, std::int32_t peakBin,
                                        std::int32_t bandLimit);

// A leakage below this adds less to the THD box than its last digit shows.
inline constexpr double kMeterBinLeakageNotePercent = 0.001;

}  // namespace qm::engine
