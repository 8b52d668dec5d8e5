#pragma once
// What the swept sine's parts share inside src/measure/: the cuts' constants, the lengths
// FFTW transforms fast, the taper of every cut and a real transform with its buffers.

#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "engine/FftwPlan.h"

namespace qm::measure::swept {

constexpr double kPi = std::numbers::pi;
// Before the onset of each harmonic's cut: room for a filter's pre-ring.
constexpr double kPreRingSeconds = 0.002;
// The linear response is read from up to this long before its onset (the band's edges ring
// on both sides of it) to the earliest harmonic's response.
constexpr double kLinearPreSeconds = 0.1;
// After this, the linear response has died away: the noise is measured beyond it.
constexpr double kResponseSeconds = 0.2;
// Past each end of the noise region, away from the responses.
constexpr double kGuardSeconds = 0.002;
// The noise beside a harmonic is the average of this many cuts of its length.
constexpr std::int32_t kNoiseCuts = 4;
// The last part of every cut falls to zero as half a Hann window.
constexpr double kTaperShare = 0.2;
// A channel's response is sought this many samples on from the onset.
constexpr std::int32_t kOnsetSearch = 16;
// The onset is the best of the whole samples this near the delay that the phase's turn gives.
constexpr std::int32_t kOnsetNear = 4;

// The smallest length of at least n whose only factors are 2, 3, 5 and 7: fast in FFTW.
std::int64_t FastLength(std::int64_t n);
// The same, even.
std::int64_t FastEvenLength(std::int64_t n);

// 1 at the start, falling to 0 over the last kTaperShare of `length` samples.
inline double Taper(std::int64_t k, std::int64_t length) {
    const double fall = std::max(1.0, kTaperShare * static_cast<double>(length));
    const double into = static_cast<double>(k) - (static_cast<double>(length) - fall);
    return into <= 0.0 ? 1.0 : 0.5 * (1.0 + std::cos(kPi * into / fall));
}

// Sample `k` of a circular response of `length` samples, k any whole number.
template <class Response>
double Circular(const Response& h, std::int64_t k) {
    const std::int64_t length = h.length;
    return h[((k % length) + length) % length];
}

// A real transform of one length with its own arrays, on the estimated plans kept for its
// size (a second measurement with the same settings plans nothing); the inverse only when
// asked for.
class RealTransform {
  public:
    explicit RealTransform(std::int64_t length, bool withInverse = true);
    std::int64_t length() const { return length_; }
    std::int64_t bins() const { return length_ / 2 + 1; }
    double* time() { return time_.data(); }
    std::complex<double>* frequency() { return reinterpret_cast<std::complex<double>*>(frequency_.data()); }
    void Forward() { forward_->Execute(time_.data(), frequency_.data()); }
    // Unscaled; overwrites the spectrum.
    void Inverse() { inverse_->Execute(frequency_.data(), time_.data()); }

  private:
    std::int64_t length_;
    engine::FftwArray time_;
    engine::FftwArray frequency_;
    std::shared_ptr<const engine::FftwPlan> forward_;
    std::shared_ptr<const engine::FftwPlan> inverse_;
};

// The real transform of a whole capture, in place on an array of length + 2 doubles, as one
// complex transform of half the length (the even samples the real parts, the odd ones the
// imaginary parts) and a pass that parts the two: its kept plans hold a third of what an
// in-place real plan of the whole length holds (about 56 MiB against 181 MiB at 11.7 million
// points). `length` even.
class LongRealTransform {
  public:
    explicit LongRealTransform(std::int64_t length);
    std::int64_t length() const { return length_; }
    // length reals -> bins 0 .. length / 2, interleaved, as a real forward transform gives them.
    void Forward(double* data) const;
    // The bins -> length reals, unscaled (length x the signal), as a real backward transform.
    void Backward(double* data) const;

  private:
    std::int64_t length_;
    std::shared_ptr<const engine::FftwPlan> forward_;
    std::shared_ptr<const engine::FftwPlan> backward_;
};

}  // namespace qm::measure::swept
