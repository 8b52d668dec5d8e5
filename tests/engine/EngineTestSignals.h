#pragma once
// Synthetic test signals with known spectra: sums of cosines placed on (or between) the
// bins of the 4096-point transform, continuous from block to block.

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <numbers>

#include "engine/SampleBlock.h"

namespace qm::engine::testing {

enum Channels { kLeft = 1, kRight = 2, kBoth = 3 };

struct Tone {
    double bin = 0.0;        // frequency in bins of the 4096-point transform
    double amplitude = 0.0;  // sample units
    double phase = 0.0;      // radians at sample 0 of block 0
    Channels channels = kBoth;
};

// Block number `block` of the signal made of the given tones, rounded to 16 bits.
inline SampleBlock ToneBlock(std::initializer_list<Tone> tones, std::int64_t block = 0) {
    SampleBlock samples{};
    for (std::int32_t k = 0; k < kBlockFrames; ++k) {
        const double n = static_cast<double>(block * kBlockFrames + k);
        double left = 0.0;
        double right = 0.0;
        for (const Tone& tone : tones) {
            const double value =
                tone.amplitude * std::cos(2.0 * std::numbers::pi * tone.bin * n / 4096.0 + tone.phase);
            if (tone.channels & kLeft) {
                left += value;
            }
            if (tone.channels & kRight) {
                right += value;
            }
        }
        samples[static_cast<std::size_t>(2 * k)] = static_cast<std::int16_t>(std::nearbyint(left));
        samples[static_cast<std::size_t>(2 * k + 1)] = static_cast<std::int16_t>(std::nearbyint(right));
    }
    return samples;
}

}  // namespace qm::engine::testing
