#include "engine/AnalysisRules.h"

#include <cmath>

#include "common/NumberText.h"

namespace qm::engine {

float BinWidth(std::int32_t sampleRate) {
    return static_cast<float>(sampleRate) / 4096.0f;
}

std::int32_t BandLimit(std::int32_t sampleRate) {
    const auto roundedWidth = static_cast<std::int32_t>(RoundHalfEven(BinWidth(sampleRate)));
    if (roundedWidth == 0) {
        return 0;
    }
    return (sampleRate / 2 - 1000) / roundedWidth;
}

std::int32_t FindPeakBin(const double* magnitude, std::int32_t count) {
    double held = 0.0;  // always a whole number
    std::int32_t bin = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        if (held < magnitude[k]) {
            held = std::nearbyint(magnitude[k]);
            bin = k;
        }
    }
    return bin;
}

std::int64_t PeakFrequency(float binWidth, std::int32_t bin) {
    return static_cast<std::int64_t>(std::floor(static_cast<double>(binWidth) * bin));
}

bool IsLocked(double setFrequency, std::int64_t peakFrequency) {
    if (!std::isfinite(setFrequency) || std::fabs(setFrequency) > 2147483647.0) {
        return false;
    }
    const std::int64_t set = RoundHalfEven(setFrequency);
    return set != 0 && set - kLockTolerance < peakFrequency && peakFrequency < set + kLockTolerance;
}

}  // namespace qm::engine
