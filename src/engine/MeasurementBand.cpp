/*
 * Looks measurement bands up in one constant table, which serves name, parsing, limits and refusal
 * text alike, so a new band needs only an enumerator and a row. BandAt turns a row and a rate into
 * edges in Hz; when it returns nullopt, BandRefusal words the reason from the same row and ratio.
 */
#include "engine/MeasurementBand.h"

#include <cmath>

namespace qm::engine {
namespace {

constexpr double kTopOfRate = 0.46;
constexpr double kFullOfRate = 0.45;

struct Nominal {
    Bandwidth bandwidth;
    std::string_view name;
    double lowHz;
    double highHz;  // 0: the full band
};

constexpr Nominal kBands[] = {
    {Bandwidth::k20k, "20k", 20.0, 20000.0}, {Bandwidth::k22k, "22k", 22.0, 22000.0},
    {Bandwidth::k40k, "40k", 20.0, 40000.0}, {Bandwidth::k80k, "80k", 20.0, 80000.0},
    {Bandwidth::kFull, "full", 20.0, 0.0},
};

const Nominal& NominalOf(Bandwidth bandwidth) {
    for (const Nominal& n : kBands) {
        if (n.bandwidth == bandwidth) {
            return n;
        }
    }
    // Reached only by a value outside the table; the reference returned must still be valid.
    return kBands[0];
}

}  // namespace

std::string_view BandwidthName(Bandwidth bandwidth) {
    return NominalOf(bandwidth).name;
}

std::optional<Bandwidth> ParseBandwidth(std::string_view name) {
    for (const Nominal& n : kBands) {
        if (n.name == name) {
            return n.bandwidth;
        }
    }
    return std::nullopt;
}

std::optional<MeasurementBand> BandAt(Bandwidth bandwidth, bool highPass400, std::int32_t sampleRate) {
    const Nominal& n = NominalOf(bandwidth);
    MeasurementBand band{highPass400 ? 400.0 : n.lowHz, n.highHz};
    const double top = kTopOfRate * sampleRate;
    // A top of 0 would pass the rate check below, so it is replaced first.
    if (n.highHz == 0.0) {
        band.highHz = kFullOfRate * sampleRate;
    } else if (n.highHz > top) {
        if (bandwidth != Bandwidth::k20k) {
            return std::nullopt;
        }
        // At 32000 Hz the limit is 14720 Hz, so the top becomes 14400 Hz.
        band.highHz = kFullOfRate * sampleRate;
    }
    // Catches very low rates: at 800 Hz the top is 360 Hz, under a 400 Hz low edge.
    if (band.highHz <= band.lowHz) {
        return std::nullopt;
    }
    return band;
}

std::string BandRefusal(Bandwidth bandwidth, std::int32_t sampleRate) {
    const Nominal& n = NominalOf(bandwidth);
    // Rounded up, since 86956 Hz would still be refused for 40 kHz.
    const auto lowest = static_cast<long>(std::ceil(n.highHz / kTopOfRate));
    return "the " + std::string(n.name) + " band (" + std::to_string(static_cast<long>(n.lowHz)) + " Hz to " +
           std::to_string(static_cast<long>(n.highHz)) + " Hz) needs a rate of at least " +
           std::to_string(lowest) + " Hz; the streams run at " + std::to_string(sampleRate) + " Hz";
}

}  // namespace qm::engine
