#include "engine/BlockTransform.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <stdexcept>

#include "engine/FftwPlan.h"
#include "engine/VectorClones.h"

namespace qm::engine {
namespace {

constexpr std::size_t kHalf = BlockTransform::kHalfLength;
// The arrays share one allocation that starts a 4 KiB page, each array starting 128 bytes
// further into a page than the one before: a loop that reads one and writes another then
// never meets addresses that the processor takes for the same (their low 12 bits equal),
// which would stall its loads. The engine places its own arrays from 1 KiB into a page on.
constexpr std::size_t kPage = 4096;                         // bytes
constexpr std::size_t kStagger = 16;                        // doubles
constexpr std::size_t kComplexLane = 2 * kHalf + kStagger;  // doubles per complex array
constexpr std::size_t kRealLane = kHalf + kStagger;         // doubles per real array
constexpr std::size_t kComplexLanes = 4;                    // time, scratch, even, odd
constexpr std::size_t kPoolSize = kComplexLanes * kComplexLane + 2 * kRealLane;

// scratch(n) = x(n) W^n, complex pairs.
QM_VECTOR_CLONES void Twiddle(const double* __restrict x, const double* __restrict cosine,
                              const double* __restrict sine, double* __restrict scratch) {
    for (std::size_t n = 0; n < kHalf; ++n) {
        const double re = x[2 * n];
        const double im = x[2 * n + 1];
        // W^n = cos(pi n / 2048) - i sin(pi n / 2048)
        scratch[2 * n] = re * cosine[n] + im * sine[n];
        scratch[2 * n + 1] = im * cosine[n] - re * sine[n];
    }
}

// x(n) = right + i left from interleaved frames (left first), and scratch(n) = x(n) W^n in
// the same pass; returns the largest signed sample (0 for a block of negative samples).
// 16-bit samples are whole numbers in 32 bits; wider ones arrive as doubles in 16-bit units.
template <typename Sample, typename Largest>
inline Largest LoadAndTwiddle(const Sample* __restrict frames, const double* __restrict cosine,
                              const double* __restrict sine, double* __restrict x,
                              double* __restrict scratch) {
    Largest largest = 0;
    for (std::size_t n = 0; n < kHalf; ++n) {
        const Largest left = frames[2 * n];
        const Largest right = frames[2 * n + 1];
        largest = std::max(largest, std::max(left, right));
        const double re = right;
        const double im = left;
        x[2 * n] = re;
        x[2 * n + 1] = im;
        scratch[2 * n] = re * cosine[n] + im * sine[n];
        scratch[2 * n + 1] = im * cosine[n] - re * sine[n];
    }
    return largest;
}

QM_VECTOR_CLONES std::int32_t LoadAndTwiddleWhole(const std::int16_t* frames, const double* cosine,
                                                  const double* sine, double* x, double* scratch) {
    return LoadAndTwiddle<std::int16_t, std::int32_t>(frames, cosine, sine, x, scratch);
}

QM_VECTOR_CLONES double LoadAndTwiddleWide(const double* frames, const double* cosine, const double* sine,
                                           double* x, double* scratch) {
    return LoadAndTwiddle<double, double>(frames, cosine, sine, x, scratch);
}

// y(n) = e(n) + W^(-n) o(n) (plus add(n)), y(n + 2048) = e(n) - W^(-n) o(n), split into parts.
QM_VECTOR_CLONES void Combine(const double* __restrict e, const double* __restrict o,
                              const double* __restrict cosine, const double* __restrict sine,
                              const double* __restrict addRe, const double* __restrict addIm,
                              double* __restrict lowRe, double* __restrict lowIm, double* __restrict highRe,
                              double* __restrict highIm) {
    for (std::size_t n = 0; n < kHalf; ++n) {
        const double ore = o[2 * n];
        const double oim = o[2 * n + 1];
        // W^(-n) = cos(pi n / 2048) + i sin(pi n / 2048)
        const double pre = ore * cosine[n] - oim * sine[n];
        const double pim = oim * cosine[n] + ore * sine[n];
        lowRe[n] = (e[2 * n] + pre) + addRe[n];
        lowIm[n] = (e[2 * n + 1] + pim) + addIm[n];
        highRe[n] = e[2 * n] - pre;
        highIm[n] = e[2 * n + 1] - pim;
    }
}

}  // namespace

struct BlockTransform::Data {
    FftwArray allocation;       // the pool, a page further at most
    double* pool = nullptr;     // the four complex arrays, then the two tables; page aligned
    double* time = nullptr;     // x(n); e(n) after the inverse
    double* scratch = nullptr;  // x(n) W^n; o(n) after the inverse
    double* even = nullptr;
    double* odd = nullptr;
    double* cosine = nullptr;         // cos(pi n / 2048)
    double* sine = nullptr;           // sin(pi n / 2048)
    std::array<FftwPlan, 4> plans{};  // forward even, forward odd, inverse even, inverse odd
};

BlockTransform::BlockTransform() : data_(std::make_unique<Data>()) {
    Data& d = *data_;
    d.allocation = FftwArray(kPoolSize + kPage / sizeof(double), false);
    const auto address = reinterpret_cast<std::uintptr_t>(d.allocation.data());
    d.pool = reinterpret_cast<double*>((address + kPage - 1) / kPage * kPage);
    for (std::size_t i = 0; i < kPoolSize; ++i) {
        d.pool[i] = 0.0;
    }
    // Every array starts a multiple of 128 bytes after the pool, so all have the alignment
    // that FFTW's plans assume.
    const auto lane = [&](std::size_t index) { return d.pool + index * kComplexLane; };
    d.time = lane(0);
    d.scratch = lane(1);
    d.even = lane(2);
    d.odd = lane(3);
    d.cosine = d.pool + kComplexLanes * kComplexLane;
    d.sine = d.cosine + kRealLane;

    // Estimated plans are made at once; for 2048 points measuring finds nothing faster.
    constexpr int n = BlockTransform::kHalfLength;
    d.plans[0] = FftwPlan::Make(TransformKind::kComplexForward, n, d.time, d.even);
    d.plans[1] = FftwPlan::Make(TransformKind::kComplexForward, n, d.scratch, d.odd);
    d.plans[2] = FftwPlan::Make(TransformKind::kComplexBackward, n, d.even, d.time);
    d.plans[3] = FftwPlan::Make(TransformKind::kComplexBackward, n, d.odd, d.scratch);
    // Computed once from the angles pi n / 2048 (n / 2048 is exact), the same for every block.
    for (std::size_t k = 0; k < kHalf; ++k) {
        const double angle = std::numbers::pi * static_cast<double>(k) / static_cast<double>(kHalf);
        d.cosine[k] = std::cos(angle);
        d.sine[k] = std::sin(angle);
    }
    time_ = d.time;
    even_ = d.even;
    odd_ = d.odd;
}

BlockTransform::~BlockTransform() = default;

void BlockTransform::Forward() {
    Data& d = *data_;
    Twiddle(time_, d.cosine, d.sine, d.scratch);
    d.plans[0].Execute();
    d.plans[1].Execute();
}

std::int32_t BlockTransform::ForwardFrames(const std::int16_t* frames) {
    Data& d = *data_;
    const std::int32_t largest = LoadAndTwiddleWhole(frames, d.cosine, d.sine, time_, d.scratch);
    d.plans[0].Execute();
    d.plans[1].Execute();
    return largest;
}

double BlockTransform::ForwardFrames(const double* frames) {
    Data& d = *data_;
    const double largest = LoadAndTwiddleWide(frames, d.cosine, d.sine, time_, d.scratch);
    d.plans[0].Execute();
    d.plans[1].Execute();
    return largest;
}

void BlockTransform::Inverse(const double* addRe, const double* addIm, double* lowRe, double* lowIm,
                             double* highRe, double* highIm) {
    Data& d = *data_;
    d.plans[2].Execute();
    d.plans[3].Execute();
    Combine(time_, d.scratch, d.cosine, d.sine, addRe, addIm, lowRe, lowIm, highRe, highIm);
}

}  // namespace qm::engine
