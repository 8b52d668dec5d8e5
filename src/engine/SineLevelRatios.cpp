/*
 * Scales each bin's power by one common factor, so that a full-scale sine centred on a bin reads
 * about 1 there.
 */
#include "engine/SineLevelRatios.h"

#include <algorithm>

namespace qm::engine {

void SineLevelRatios(const StandardAnalysis& analysis, std::int32_t channel, double* out) {
    const double* power = analysis.binPower(channel);
    const double factor = analysis.sinePeakFactor() / kFullScaleSinePower;
    const std::int32_t bins = analysis.bins();
    for (std::int32_t k = 0; k < bins; ++k) {
        out[k] = std::max(0.0, power[k] * factor);
    }
}

}  // namespace qm::engine
