#include "engine/PathSequence.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <numeric>
#include <stdexcept>

namespace qm::engine {
namespace {

// xorshift32: a fixed seed per channel makes every check play the same two sequences. The
// state's top 24 bits as a signed fraction of full scale, the most negative value left out
// so that the values are symmetric.
double NextNoise(std::uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    constexpr std::int32_t kHalf = std::int32_t{1} << 23;
    const auto top = static_cast<std::int32_t>(state >> 8);
    return std::max(top >= kHalf ? top - 2 * kHalf : top, 1 - kHalf) / static_cast<double>(kHalf);
}

// The noise carries nothing of its own below about rate / 100 (twice the mean of the
// rate / 100 values centred on each value is taken off), and its values sum to exactly zero
// on their grid: a path that blocks DC (a coupling capacitor, a high-pass in the converter)
// then takes nothing of it that the short fit of the check would read as an offset of the
// capture. Its level leaves room for that below full scale, so that nothing is clipped.
constexpr double kNoiseLevel = 0.9;  // of full scale, before the low cut
constexpr int kLowCutPasses = 2;

void CutLowFrequencies(std::vector<double>& values, std::int64_t half) {
    const auto count = static_cast<std::int64_t>(values.size());
    std::vector<double> sums(values.size() + 1, 0.0);
    for (std::int64_t n = 0; n < count; ++n) {
        sums[static_cast<std::size_t>(n + 1)] =
            sums[static_cast<std::size_t>(n)] + values[static_cast<std::size_t>(n)];
    }
    for (std::int64_t n = 0; n < count; ++n) {
        const std::int64_t from = std::max<std::int64_t>(0, n - half);
        const std::int64_t to = std::min(count, n + half + 1);
        values[static_cast<std::size_t>(n)] -=
            (sums[static_cast<std::size_t>(to)] - sums[static_cast<std::size_t>(from)]) /
            static_cast<double>(to - from);
    }
}

// Moves values (whole steps, each within +-limit) by single steps, spread along them, until
// they sum to exactly zero; rounding leaves a sum of about a step times the square root of
// their count, so few move.
void RemoveSum(std::vector<std::int64_t>& steps, std::int64_t limit) {
    std::int64_t sum = std::accumulate(steps.begin(), steps.end(), std::int64_t{0});
    while (sum != 0) {
        const std::int64_t moves = std::abs(sum);
        const std::int64_t direction = sum > 0 ? -1 : 1;
        const auto count = static_cast<std::int64_t>(steps.size());
        const std::int64_t stride = std::max<std::int64_t>(1, count / moves);
        for (std::int64_t n = 0; n < count && sum != 0; n += stride) {
            std::int64_t& value = steps[static_cast<std::size_t>(n)];
            if (std::abs(value + direction) <= limit) {
                value += direction;
                sum += direction;
            }
        }
    }
}

}  // namespace

PathSequence::PathSequence(std::int32_t sampleRate, SampleFormat format)
    : sampleRate_(sampleRate), format_(format) {
    if (sampleRate < 4000) {
        throw std::invalid_argument("the sound-path check needs a rate of 4000 Hz or above");
    }
    noiseFrames_ = std::max<std::int64_t>(16384, sampleRate);
    sineFrames_ = std::max<std::int64_t>(8192, sampleRate / 2);
    const std::int64_t gap = std::max<std::int64_t>(256, sampleRate / 20);  // 50 ms
    leftSineStart_ = noiseFrames_ + gap;
    rightSineStart_ = leftSineStart_ + sineFrames_ + gap;
    frames_ = rightSineStart_ + sineFrames_ + gap;
    samples_.assign(static_cast<std::size_t>(2 * frames_), 0.0);

    const std::array<std::uint32_t, 2> seeds{0x2545F491u, 0x9E3779B9u};
    const double grid = gridStep();
    const auto limit = static_cast<std::int64_t>(32768.0 / grid) - 1;  // symmetric, in steps
    std::vector<double> noise(static_cast<std::size_t>(noiseFrames_));
    std::vector<std::int64_t> steps(noise.size());
    for (int c = 0; c < 2; ++c) {
        std::uint32_t state = seeds[static_cast<std::size_t>(c)];
        std::generate(noise.begin(), noise.end(), [&] { return 32768.0 * NextNoise(state); });
        for (int pass = 0; pass < kLowCutPasses; ++pass) {
            CutLowFrequencies(noise, std::max(1, sampleRate / 200));
        }
        const double mean =
            std::accumulate(noise.begin(), noise.end(), 0.0) / static_cast<double>(noise.size());
        double peak = 0.0;
        std::for_each(noise.begin(), noise.end(),
                      [&](double& x) { peak = std::max(peak, std::abs(x -= mean)); });
        // Its peak at 32767 on either grid, so that none is clipped.
        const double fit = 32767.0 / peak;
        std::for_each(noise.begin(), noise.end(), [fit](double& x) { x *= fit; });
        std::transform(noise.begin(), noise.end(), steps.begin(), [&](double x) {
            return std::clamp<std::int64_t>(std::llround(x / grid), -limit, limit);  // rounding stays inside
        });
        RemoveSum(steps, limit);
        for (std::int64_t n = 0; n < noiseFrames_; ++n) {
            samples_[static_cast<std::size_t>(2 * n + c)] =
                grid * static_cast<double>(steps[static_cast<std::size_t>(n)]);
        }
    }
    const double step = 2.0 * std::numbers::pi * kSineHz / sampleRate;
    for (std::int64_t n = 0; n < sineFrames_; ++n) {
        const double value = grid * std::round(kSineAmplitude / grid * std::sin(step * n));
        samples_[static_cast<std::size_t>(2 * (leftSineStart_ + n))] = value;
        samples_[static_cast<std::size_t>(2 * (rightSineStart_ + n) + 1)] = value;
    }
}

void PathSequence::Fill(std::int64_t firstFrame, double* out, std::int32_t frames) const {
    for (std::int32_t k = 0; k < frames; ++k) {
        out[2 * k] = Sample(firstFrame + k, 0);
        out[2 * k + 1] = Sample(firstFrame + k, 1);
    }
}

}  // namespace qm::engine
