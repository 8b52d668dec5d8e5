#pragma once
// TPDF dither for a rounding to a sample format: added to each sample, in units of the
// format's LSB, right before it is rounded, the sum of two independent uniform values in
// (-0.5, 0.5) LSB, so that the rounding error becomes
// white noise of 1/4 LSB^2 (the dither's 1/6 and the rounding's 1/12) that no longer follows
// the signal, instead of harmonics of a tone whose period repeats in whole samples. Off by
// default. Deterministic: the same seed gives the same dither. Allocation-free; one thread at a time.

#include <cstdint>

namespace qm {

class OutputDither {
  public:
    explicit OutputDither(std::uint64_t seed = 0x2545F4914F6CDD1Dull) : state_(seed) {}

    bool enabled() const { return enabled_; }
    void SetEnabled(bool enabled) { enabled_ = enabled; }

    // Two dither values (LSB), one per channel of a frame, in (-1, 1) each.
    void NextPair(double& left, double& right) {
        // splitmix64: 64 bits per frame, four 16-bit uniforms.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        const auto uniform = [z](int part) {
            return (static_cast<double>((z >> (16 * part)) & 0xFFFFu) + 0.5) * (1.0 / 65536.0) - 0.5;
        };
        left = uniform(0) + uniform(1);
        right = uniform(2) + uniform(3);
    }

  private:
    std::uint64_t state_;
    bool enabled_ = false;
};

}  // namespace qm
