#pragma once
// The standard readings of one channel over one analysis (see StandardAnalysis). A reading
// without a value (no tone in the channel, a harmonic outside the band, a level of exact
// digital silence) is NaN.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace qm::engine {

inline constexpr std::int32_t kHarmonicReadings = 8;  // harmonics 2 to 9
inline constexpr double kNoReading = std::numeric_limits<double>::quiet_NaN();

struct ChannelReadings {
    double fundamentalHz = kNoReading;    // the strongest component in the band, Hz
    double fundamentalDbfs = kNoReading;  // dB re a sine whose peak is 32768
    std::array<double, kHarmonicReadings> harmonicsDbc{kNoReading, kNoReading, kNoReading, kNoReading,
                                                       kNoReading, kNoReading, kNoReading, kNoReading};
    double thdPercent = kNoReading;   // RSS of the in-band harmonics re the fundamental
    double noiseDbfs = kNoReading;    // RMS of the band without DC, fundamental and harmonics
    double thdnPercent = kNoReading;  // RMS of the band without the fundamental, re the fundamental
    double thdnDb = kNoReading;
    double sinadDb = kNoReading;
    double snrDb = kNoReading;
    double enob = kNoReading;  // bits, referred to full scale
    bool settled = true;       // no block's level differed from another's by more than 1 dB

    bool hasTone() const { return !std::isnan(fundamentalHz); }
};

}  // namespace qm::engine
