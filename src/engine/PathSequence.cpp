/*
 * Builds the whole test sequence once in the constructor; after that Sample and Fill only read it.
 * The noise fills both channels, and each sine is written into one channel of a buffer that starts
 * as zeros, which leaves the gaps and the opposite channel silent.
 */
#include "engine/PathSequence.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace qm::engine {
namespace {

// xorshift32: a fixed seed per channel makes every check play the same two sequences.
std::int16_t NextNoise(std::uint32_t& state) {
    // The state must never be 0: shifts and XORs would keep it there and the noise would be all
    // zeros.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(state >> 16));
    // -32768 has no positive twin; leaving it out keeps the sequence symmetric.
    return value == -32768 ? std::int16_t{-32767} : value;
}

}  // namespace

PathSequence::PathSequence(std::int32_t sampleRate) : sampleRate_(sampleRate) {
    if (sampleRate < 4000) {
        throw std::invalid_argument("the sound-path check needs a rate of 4000 Hz or above");
    }
    // At 48000 Hz this gives 48000 frames of noise, sines of 24000 at 50400 and 76800, and 103200
    // frames in all. At 8000 Hz the minimums take over, with 16384 and 8192 frames.
    noiseFrames_ = std::max<std::int64_t>(16384, sampleRate);
    sineFrames_ = std::max<std::int64_t>(8192, sampleRate / 2);
    const std::int64_t gap = std::max<std::int64_t>(256, sampleRate / 20);  // 50 ms
    leftSineStart_ = noiseFrames_ + gap;
    rightSineStart_ = leftSineStart_ + sineFrames_ + gap;
    frames_ = rightSineStart_ + sineFrames_ + gap;
    samples_.assign(static_cast<std::size_t>(2 * frames_), 0);

    std::uint32_t left = 0x2545F491u;
    std::uint32_t right = 0x9E3779B9u;
    for (std::int64_t n = 0; n < noiseFrames_; ++n) {
        samples_[static_cast<std::size_t>(2 * n)] = NextNoise(left);
        samples_[static_cast<std::size_t>(2 * n + 1)] = NextNoise(right);
    }
    const double step = 2.0 * std::numbers::pi * kSineHz / sampleRate;
    for (std::int64_t n = 0; n < sineFrames_; ++n) {
        const auto value = static_cast<std::int16_t>(std::lround(kSineAmplitude * std::sin(step * n)));
        samples_[static_cast<std::size_t>(2 * (leftSineStart_ + n))] = value;
        samples_[static_cast<std::size_t>(2 * (rightSineStart_ + n) + 1)] = value;
    }
}

void PathSequence::Fill(std::int64_t firstFrame, std::int16_t* out, std::int32_t frames) const {
    for (std::int32_t k = 0; k < frames; ++k) {
        // Sample does the range check, so a block may run over either end of the sequence.
        out[2 * k] = Sample(firstFrame + k, 0);
        out[2 * k + 1] = Sample(firstFrame + k, 1);
    }
}

}  // namespace qm::engine
