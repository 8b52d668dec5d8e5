#pragma once
// Known signals and their spectra for the plots' tests: sums of a fundamental and its
// harmonics with white noise, rounded to 16 bits, and their spectra in dBFS per bin under a
// 4-term Blackman-Harris window, scaled so that a sine's peak bin reads its level re a
// full-scale sine (32768).

#include <cstdint>
#include <vector>

namespace qm::views::test {

inline constexpr std::int32_t kSpectrumPoints = 32768;
inline constexpr std::int32_t kSpectrumBins = kSpectrumPoints / 2 + 1;

struct Harmonic {
    int order = 1;
    double dbfs = 0.0;   // level re a full-scale sine
    double phase = 0.0;  // radians
};

// kSpectrumPoints samples at rate (Hz) of the harmonics of hz, with noise of noiseDbfs (RMS
// re a full-scale sine; below -200 none), rounded to 16 bits with triangular dither of one
// least significant bit either way (none for silence).
std::vector<double> Samples(double rate, double hz, const std::vector<Harmonic>& parts, double noiseDbfs,
                            unsigned seed = 17);
// A square wave of the given level: the odd harmonics below half the rate at 1/n.
std::vector<Harmonic> SquareWave(double rate, double hz, double dbfs);

// dBFS per bin, kSpectrumBins values from 0 Hz in steps of rate / kSpectrumPoints.
std::vector<double> SpectrumDbfs(const std::vector<double>& samples);

// The median bin level between lowHz and highHz: the noise floor as the trace shows it.
double MedianDbfs(const std::vector<double>& levels, double binHz, double lowHz, double highHz);

}  // namespace qm::views::test
