#pragma once
// The standard readings of one channel over one analysis (see StandardAnalysis). A reading
// without a value (no tone in the channel, a harmonic outside the band, THD with no harmonic
// in the band, a level of exact digital silence) is NaN.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace qm::engine {

inline constexpr std::int32_t kHarmonicReadings = 8;  // harmonics 2 to 9
inline constexpr double kNoReading = std::numeric_limits<double>::quiet_NaN();
inline constexpr std::int32_t kOtherToneReadings = 4;  // tones found beside the fundamental

// A tone found beside the fundamental: its frequency (Hz) and level (dBFS).
struct OtherTone {
    double hz = kNoReading;
    double dbfs = kNoReading;
};

struct ChannelReadings {
    double fundamentalHz = kNoReading;    // the strongest component in the band, Hz
    double fundamentalDbfs = kNoReading;  // dB re a sine whose peak is 32768
    std::array<double, kHarmonicReadings> harmonicsDbc{kNoReading, kNoReading, kNoReading, kNoReading,
                                                       kNoReading, kNoReading, kNoReading, kNoReading};
    double thdPercent = kNoReading;   // RSS of the in-band harmonics re the fundamental
    double noiseDbfs = kNoReading;    // RMS of the band without DC, fundamental and harmonics
    double thdnPercent = kNoReading;  // RMS of the band without the fundamental, re the fundamental
    double thdnDb = kNoReading;
    double sinadDb = kNoReading;  // the fundamental re the rest of the band: -thdnDb
    double snrDb = kNoReading;
    // Bits of an ideal quantizer of the same full scale whose noise, spread evenly up to half
    // the rate, puts as much into the band as the band's noise and distortion hold.
    double enob = kNoReading;
    bool settled = true;  // no block's level differed from another's by more than 1 dB
    // Another tone plays beside the fundamental (a pair, a multitone): THD+N, SINAD, SNR and
    // ENOB then count it as noise and read one tone only. The strongest such tones, loudest
    // first, otherToneCount of them.
    bool multitone = false;
    std::int32_t otherToneCount = 0;
    std::array<OtherTone, kOtherToneReadings> otherTones{};

    bool hasTone() const { return !std::isnan(fundamentalHz); }
};

}  // namespace qm::engine
