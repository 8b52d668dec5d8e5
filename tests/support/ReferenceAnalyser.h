#pragma once
// A second analyser of a tone's standard readings, sharing nothing with the program: it is
// told the tone's frequency and works on the very samples of one reading's span, in a way
// unlike the program's (no window, no lobes):
//
// - a least-squares fit, in long double, of DC and of the fundamental and harmonics 2 to 9
//   (those below half the rate) as a cosine and a sine each at their known frequencies; each
//   component's power is that of its fitted sinusoid;
// - the noise is the fit's residual in the band, summed directly over the band's bins of its
//   discrete Fourier transform over the span (no window: each bin an independent chi-square
//   variable of two degrees of freedom for white noise), computed by a plain mixed-radix
//   transform of this file's own; the noise that the fit took out with each fitted sinusoid
//   in the band (one bin's worth each, on average) is put back.
//
// Definitions (those the program documents): the band runs from 20 Hz to the smaller of
// 20000 Hz and 0.45 x the rate; levels are in dB re a sine whose peak is full scale (1.0);
// the reference is the fundamental; a harmonic is in the band when its multiple of the
// tone's frequency is at most the band's top. THD is the RSS of the in-band harmonics re the
// fundamental; THD+N everything in the band but the fundamental (harmonics and noise);
// SINAD the fundamental over THD+N's power (-THD+N in dB); SNR the fundamental over the
// noise; ENOB the bits of an ideal quantizer of the same full scale whose rounding noise,
// spread evenly up to half the rate, puts THD+N's power into the band.
//
// Every expected reading comes with the interval that an estimate made by the program's
// method (a tapered window's spectrum, each component its main lobe's power, the noise
// density of the band outside the lobes) falls in, from the statistics of the noise that the
// reference measures (its power per bin of the span, `perBin`). With z the number of standard
// deviations allowed (kDeviations) and xi the loss of degrees of freedom of a tapered
// window's power estimate (kTaperLoss, N sum w^4 / (sum w^2)^2, 3.67 for the program's
// 7-term Blackman-Harris window; 1 for no window):
//
// - a component of power P: the cross term of the tone with the noise at its frequency has a
//   spread of sqrt(2 P u) in the fit and at most 2 sqrt(xi P u) in a tapered window's lobe
//   (u = perBin), so the two differ by less than z (sqrt 2 + 2 sqrt xi) sqrt(P u); the
//   program's lobe of +-7 bins also holds the noise of up to 15 bins, 15 u on average with a
//   spread of sqrt(15 xi) u, added above;
// - the noise over K independent bins of the band: the reference's estimate spreads by
//   1/sqrt(K) of itself, a tapered window's by sqrt(xi / K); their difference (both made from
//   the same samples) by less than sqrt(xi / K) of the noise, z times that allowed;
// - the fundamental's frequency: the Cramer-Rao bound of a tone's frequency in white noise,
//   sd = rate / (2 pi) sqrt(12 / (SNR N^3)) with SNR = A^2 / (2 sigma^2) per sample,
//   2 sqrt(xi) times that for an estimate from a tapered window's two highest bins, z times
//   that allowed, plus kFrequencyBiasBins of a bin for the refinement's own error;
// - the window's own ceiling: the program's window leaks a share of each tone's power (about
//   -162 to -167 dB at 20 kHz's band) into the band outside the tone's lobe, which its noise
//   (and so THD+N) holds on top of the signal's; the reference computes that share for the
//   7-term Blackman-Harris window over the span with the tone half-way between bins (the
//   side lobes' peaks, a bound for any spacing of the bins) and adds it above.
// Derived readings take their interval from those of their parts (each reading monotonic in
// each part). The printed figures' rounding is the caller's to add.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace qm::test {

inline constexpr double kBandLowHz = 20.0;
inline constexpr int kReadingHarmonics = 8;  // harmonics 2 to 9
inline constexpr double kDeviations = 5.0;   // z
inline constexpr double kTaperLoss = 3.67;   // xi
inline constexpr double kFrequencyBiasBins = 1e-6;

// The top of the readings' band at a rate: the smaller of 20000 Hz and 0.45 x the rate.
double BandTopHz(double rate);
// The blocks of 2048 frames of one reading at a rate: as many as span what 19 blocks span at
// 48000 Hz (rounded to the nearest), at least 19.
int ReadingBlocks(int rate);

struct ExpectedReading {
    bool measured = false;  // false: nothing to measure, the reading is null
    double value = 0.0;     // the reference's figure
    double low = 0.0;       // the program's figure must lie from low to high
    double high = 0.0;
};

struct ExpectedReadings {
    ExpectedReading fundamentalHz;
    ExpectedReading fundamentalDbfs;
    std::array<ExpectedReading, kReadingHarmonics> harmonicsDbc;
    ExpectedReading thdPercent;
    ExpectedReading noiseDbfs;
    ExpectedReading thdnPercent;
    ExpectedReading thdnDb;
    ExpectedReading sinadDb;
    ExpectedReading snrDb;
    ExpectedReading enob;
    // The statistics behind the intervals.
    double perBin = 0.0;         // the residual's power in one bin of the span, re a full-scale sine
    int bandBins = 0;            // the span's bins in the band (K)
    int fittedTones = 0;         // sinusoids fitted (fundamental and harmonics below half the rate)
    double windowCeiling = 0.0;  // the noise that the program's window leaks into the band
};

// The readings of one channel's samples (full scale 1.0) over one span at `rate`, for a tone
// of `toneHz` (0: no tone, only the noise is measured). Throws std::invalid_argument for a
// span whose length has an odd factor above 255 or is empty.
ExpectedReadings ReferenceReadings(std::span<const double> samples, double rate, double toneHz);

// The discrete Fourier transform of real samples, bins 0 to N/2 (as re, im pairs), by
// splitting N into its power of two (radix-2) and its odd factor (a direct transform).
std::vector<std::array<double, 2>> ReferenceTransform(std::span<const double> samples);

}  // namespace qm::test
