#pragma once
// The two 4096-point complex transforms of a meter block, for a signal whose points 2048 to
// 4095 are zero, each computed as a pair of 2048-point transforms on FFTW. The 2048-point
// arrays (32 KiB each) stay in the processor's first-level cache, where 4096-point ones do
// not, and the zero half is never stored nor transformed. With W = e^(-2 pi i / 4096) and
// n, m = 0 to 2047:
//   forward: X(2m) = sum over n of x(n) W^(2mn), X(2m + 1) = sum over n of (x(n) W^n) W^(2mn),
//            so the even bins are the 2048-point transform of x(n), the odd bins that of x(n) W^n;
//   inverse: with e(n) and o(n) the 2048-point inverse transforms of the even and of the odd
//            bins, y(n) = e(n) + W^(-n) o(n) and y(n + 2048) = e(n) - W^(-n) o(n).
// Both are unscaled, as in ComplexTransform. No FFTW type appears here. Window's thread;
// executing allocates nothing.

#include <cstdint>
#include <memory>

namespace qm::engine {

class BlockTransform {
  public:
    static constexpr std::int32_t kHalfLength = 2048;  // points of each half transform

    // Plans the half transforms; throws std::runtime_error when FFTW cannot plan and
    // std::bad_alloc without the memory. Any thread may construct one (FftwPlan serialises the planner).
    BlockTransform();
    ~BlockTransform();
    BlockTransform(const BlockTransform&) = delete;
    BlockTransform& operator=(const BlockTransform&) = delete;

    // x(0..2047) as interleaved complex pairs (real, imaginary); the caller fills it.
    double* timeData() { return time_; }
    // X(2m) and X(2m + 1), m = 0..2047, interleaved complex pairs.
    double* evenBins() { return even_; }
    double* oddBins() { return odd_; }
    const double* evenBins() const { return even_; }
    const double* oddBins() const { return odd_; }

    // timeData -> evenBins, oddBins. timeData keeps its values.
    void Forward();
    // Forward() of a block of 2048 interleaved 16-bit frames, left sample first, loaded as
    // x(n) = right + i left in the pass that also prepares the odd bins' input. Returns the
    // largest signed sample of either channel, 0 when none is above 0.
    std::int32_t ForwardFrames(const std::int16_t* frames);
    // The same for frames as doubles in 16-bit units (wider samples); the largest as a double.
    double ForwardFrames(const double* frames);
    // evenBins, oddBins -> y(0..4095), split into real and imaginary parts, with addRe and
    // addIm added to the first half in the same pass (for overlap-add): lowRe(n) = Re y(n) +
    // addRe(n) and lowIm(n) = Im y(n) + addIm(n), highRe(n) = Re y(n + 2048) and highIm(n) =
    // Im y(n + 2048), n = 0..2047. The arrays may not overlap each other; timeData is
    // overwritten and the bins keep their values.
    void Inverse(const double* addRe, const double* addIm, double* lowRe, double* lowIm, double* highRe,
                 double* highIm);

  private:
    struct Data;
    std::unique_ptr<Data> data_;
    double* time_ = nullptr;
    double* even_ = nullptr;
    double* odd_ = nullptr;
};

}  // namespace qm::engine
