#include "engine/PathSequence.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace qm::engine {
namespace {

// xorshift32: a fixed seed per channel makes every check play the same two sequences. The
// state's top `bits` bits (16 or 24) as a signed value in 16-bit units.
double NextNoise(std::uint32_t& state, int bits) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const std::int32_t top = static_cast<std::int32_t>(state >> (32 - bits));
    const std::int32_t half = std::int32_t{1} << (bits - 1);
    // Two's complement of `bits` bits; the most negative value has no positive twin, and
    // leaving it out keeps the sequence symmetric.
    const std::int32_t value = std::max(top >= half ? top - 2 * half : top, 1 - half);
    return std::ldexp(static_cast<double>(value), 16 - bits);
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

    std::uint32_t left = 0x2545F491u;
    std::uint32_t right = 0x9E3779B9u;
    for (std::int64_t n = 0; n < noiseFrames_; ++n) {
        samples_[static_cast<std::size_t>(2 * n)] = NextNoise(left, gridBits());
        samples_[static_cast<std::size_t>(2 * n + 1)] = NextNoise(right, gridBits());
    }
    const double step = 2.0 * std::numbers::pi * kSineHz / sampleRate;
    const double grid = gridStep();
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
