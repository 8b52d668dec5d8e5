// What planning costs through the FFTW wrapper, in a process without wisdom: an estimated
// plan of each size the program uses (the block's 2048-point halves, the standard analysis's
// two channels of 40960 and 163840 points, a 60 s swept sine's long transform at 192000 Hz),
// the measured plan of the analysis's 163840 points (what --measure-plans pays once), and
// a kept plan found again (what a second swept sine of the same length pays).

#include <benchmark/benchmark.h>

#include <cstdint>

#include "engine/FftwPlan.h"

namespace {

using qm::engine::FftwArray;
using qm::engine::FftwPlan;
using qm::engine::PlanRigour;
using qm::engine::TransformKind;

// A 60 s sweep at 192000 Hz with its tail and the ring's delay: 2^7 x 3^6 x 5^3 points,
// the capture's length rounded up to factors of 2, 3, 5 and 7.
constexpr std::int64_t kSweptLength = 11664000;

void BM_PlanBlockHalf(benchmark::State& state) {
    FftwArray a(2 * 2048);
    FftwArray b(2 * 2048);
    for (auto _ : state) {
        qm::engine::ForgetWisdom();
        benchmark::DoNotOptimize(FftwPlan::Make(TransformKind::kComplexForward, 2048, a.data(), b.data()));
    }
}

void BM_PlanAnalysis(benchmark::State& state) {
    const auto points = static_cast<std::int32_t>(state.range(0));
    const auto rigour = state.range(1) == 0 ? PlanRigour::kEstimate : PlanRigour::kMeasure;
    FftwArray in(2 * static_cast<std::size_t>(points));
    FftwArray out(4 * static_cast<std::size_t>(points / 2 + 1));
    for (auto _ : state) {
        qm::engine::ForgetWisdom();
        benchmark::DoNotOptimize(
            FftwPlan::MakeRealForwardMany(points, 2, in.data(), points, out.data(), points / 2 + 1, rigour));
    }
}

// The swept sine's long transform: a complex transform of half the capture's length, forward
// and backward, in place.
void BM_PlanSweptSineLong(benchmark::State& state) {
    for (auto _ : state) {
        qm::engine::ForgetWisdom();
        FftwArray in(kSweptLength + 2, false);
        benchmark::DoNotOptimize(
            FftwPlan::Make(TransformKind::kComplexForward, kSweptLength / 2, in.data(), in.data()));
        benchmark::DoNotOptimize(
            FftwPlan::Make(TransformKind::kComplexBackward, kSweptLength / 2, in.data(), in.data()));
    }
}

void BM_KeptPlanFoundAgain(benchmark::State& state) {
    const auto held = qm::engine::KeptPlan(TransformKind::kComplexForward, kSweptLength / 2, true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            qm::engine::KeptPlan(TransformKind::kComplexForward, kSweptLength / 2, true));
    }
}

BENCHMARK(BM_PlanBlockHalf)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlanAnalysis)
    ->ArgNames({"points", "measured"})
    ->Args({40960, 0})
    ->Args({163840, 0})
    ->Args({163840, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanSweptSineLong)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_KeptPlanFoundAgain)->Unit(benchmark::kMicrosecond);

}  // namespace
