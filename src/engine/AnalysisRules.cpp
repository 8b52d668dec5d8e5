/*
 * Turns one block's magnitude spectrum into a lock decision through stateless functions. The
 * sample rate gives the bin width, the strongest bin becomes a frequency in whole hertz, and that
 * is compared with the set frequency inside a window that depends on the rate. The harmonic band
 * limit comes from the same bin width, rounded.
 */
#include "engine/AnalysisRules.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/NumberText.h"
#include "engine/VectorClones.h"

namespace qm::engine {

float BinWidth(std::int32_t sampleRate) {
    return static_cast<float>(sampleRate) / 4096.0f;
}

std::int32_t BandLimit(std::int32_t sampleRate) {
    // At 48000 Hz the width 11.71875 rounds to 12, so the limit is 23000 / 12 = 1916. Rates up to
    // 2048 Hz round to 0 and must not reach the division.
    const auto roundedWidth = static_cast<std::int32_t>(RoundHalfEven(BinWidth(sampleRate)));
    if (roundedWidth == 0) {
        return 0;
    }
    return (sampleRate / 2 - 1000) / roundedWidth;
}

QM_VECTOR_CLONES std::int32_t FindPeakBin(const double* magnitude, std::int32_t count) {
    double held = 0.0;  // always a whole number
    std::int32_t bin = 0;
    const auto scan = [&](std::int32_t from, std::int32_t to) {
        for (std::int32_t k = from; k < to; ++k) {
            if (held < magnitude[k]) {
                // Rounding decides near ties: after 10.4 is held as 10, a later 10.2 still takes
                // over, but after 10.6 is held as 11, 10.9 does not.
                held = std::nearbyint(magnitude[k]);
                bin = k;
            }
        }
    };
    // A chunk with no value above the held one changes nothing: its largest value is found
    // without branches (NaN never counts, as in the comparison) and only a chunk above the
    // held value is scanned bin by bin.
    constexpr std::int32_t kChunk = 16;
    using Four = double __attribute__((vector_size(4 * sizeof(double))));
    std::int32_t start = 0;
    for (; start + kChunk <= count; start += kChunk) {
        Four largest = {held, held, held, held};
        for (std::int32_t k = start; k < start + kChunk; k += 4) {
            Four values;
            std::memcpy(&values, magnitude + k, sizeof values);
            largest = values > largest ? values : largest;
        }
        if (largest[0] > held || largest[1] > held || largest[2] > held || largest[3] > held) {
            scan(start, start + kChunk);
        }
    }
    // Covers the last count % 16 bins, which fill no whole chunk.
    scan(start, count);
    return bin;
}

std::int64_t PeakFrequency(float binWidth, std::int32_t bin) {
    // At 48000 Hz, bin 85 gives 996.09, hence 996.
    return static_cast<std::int64_t>(std::floor(static_cast<double>(binWidth) * bin));
}

std::int32_t LockTolerance(std::int32_t sampleRate) {
    if (sampleRate <= kLockToleranceTopRate) {
        return kLockTolerance;
    }
    const auto wholeBin = static_cast<std::int32_t>(std::floor(static_cast<double>(BinWidth(sampleRate))));
    // Just above 48000 Hz the sum is only 11 + 2 = 13, so the maximum keeps the window from
    // shrinking.
    return std::max(kLockTolerance, wholeBin + 2);
}

bool IsLockedAt(std::int32_t sampleRate, double setFrequency, std::int32_t peakBin,
                std::int64_t peakFrequency) {
    if (sampleRate > kLockToleranceTopRate && peakBin == 0) {
        return false;
    }
    return IsLocked(setFrequency, peakFrequency, LockTolerance(sampleRate));
}

bool IsLocked(double setFrequency, std::int64_t peakFrequency, std::int32_t tolerance) {
    // Must precede the rounding, which needs a finite value in range.
    if (!std::isfinite(setFrequency) || std::fabs(setFrequency) > 2147483647.0) {
        return false;
    }
    const std::int64_t set = RoundHalfEven(setFrequency);
    return set != 0 && set - tolerance < peakFrequency && peakFrequency < set + tolerance;
}

}  // namespace qm::engine
