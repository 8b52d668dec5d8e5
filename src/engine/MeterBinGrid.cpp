#include "engine/MeterBinGrid.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qm::engine {

namespace {

constexpr std::int32_t kBlock = 2048;    // frames
constexpr std::int32_t kLength = 4096;   // transform points
constexpr std::int32_t kLastBin = 2048;  // of the magnitudes
constexpr std::int32_t kHighestHarmonic = 9;
constexpr std::int32_t kOrderOneBinLimit = 2047;

// |X(x)| / |X(0)| of a tone x bins (of 4096) away in a block of 2048 frames: the Dirichlet
// kernel |sin(pi x / 2)| / (2048 |sin(pi x / 4096)|).
double Kernel(double x) {
    const double denominator = kBlock * std::fabs(std::sin(std::numbers::pi * x / kLength));
    return denominator == 0.0 ? 1.0 : std::fabs(std::sin(std::numbers::pi * x / 2.0)) / denominator;
}

}  // namespace

double MeterBinStep(std::int32_t sampleRate) {
    return static_cast<double>(sampleRate) / kBlock;
}

double NearestMeterBinFrequency(double hz, std::int32_t sampleRate) {
    if (!std::isfinite(hz) || sampleRate <= 0) {
        return hz;
    }
    const double step = MeterBinStep(sampleRate);
    const double evenBin = std::clamp(std::nearbyint(hz / step), 1.0, kBlock / 2.0 - 1.0);
    return evenBin * step;
}

MeterBinLeakage EstimateMeterBinLeakage(const double* magnitude, std::int32_t peakBin,
                                        std::int32_t bandLimit) {
    MeterBinLeakage leakage;
    if (peakBin <= 0 || peakBin >= kLastBin) {
        return leakage;
    }
    const auto at = [magnitude](std::int32_t k) { return k >= 0 && k <= kLastBin ? magnitude[k] : 0.0; };
    // The even bin nearest the tone and the other even bin on its far side.
    std::int32_t nearest = peakBin;
    std::int32_t other = 0;
    if (peakBin % 2 != 0) {
        nearest = at(peakBin - 1) >= at(peakBin + 1) ? peakBin - 1 : peakBin + 1;
        other = nearest == peakBin - 1 ? peakBin + 1 : peakBin - 1;
    } else {
        other = at(peakBin - 2) >= at(peakBin + 2) ? peakBin - 2 : peakBin + 2;
    }
    const double sum = at(nearest) + at(other);
    if (!(sum > 0.0)) {
        return leakage;
    }
    leakage.offsetBins = std::min(at(other) / sum, 0.5);
    const double tone = nearest + (other > nearest ? 2.0 : -2.0) * leakage.offsetBins;  // in bins of 4096

    // A real tone's mirror at -tone leaks too, with a phase that moves from block to block:
    // over a cycle the two add as powers. Relative to the strongest bin, which the meter takes
    // for the fundamental.
    const auto power = [tone](double bin) {
        const double direct = Kernel(bin - tone);
        const double mirror = Kernel(bin + tone);
        return direct * direct + mirror * mirror;
    };
    const double fundamental = power(peakBin);
    double squares = 0.0;
    for (std::int32_t k = 2; k <= kHighestHarmonic; ++k) {
        const std::int32_t bin = k * peakBin;
        const bool measured = bin < bandLimit || (k == 2 && bin < kOrderOneBinLimit);
        if (!measured) {
            break;
        }
        squares += power(bin) / fundamental;
    }
    leakage.thdPercent = 100.0 * std::sqrt(squares);
    return leakage;
}

}  // namespace qm::engine
