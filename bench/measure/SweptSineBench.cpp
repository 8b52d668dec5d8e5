// The swept sine's analysis of one capture: a 4 s sweep from 20 Hz to 20 kHz at 192000 Hz,
// its two channels each deconvolved by what it played (real transforms of the capture's
// length: the played sweep's and the capture's forward, the response's inverse), the latency found,
// the harmonics' responses and their noise cut out; then the dense rows read from them.
// Goal: the deconvolution under 200 ms.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "common/SampleRounding.h"
#include "measure/SweptSine.h"

namespace {

using qm::measure::ExponentialSweep;
using qm::measure::SweptSineResponse;

// The sweep come back 5000 frames late through a device with a 2nd harmonic, with a silent
// tail and the play ring's delay, as a run captures it.
std::vector<std::int16_t> Capture(const ExponentialSweep& sweep, std::int64_t frames) {
    std::vector<std::int16_t> capture(static_cast<std::size_t>(2 * frames), 0);
    for (std::int64_t n = 0; n < sweep.sweepFrames() && n + 5000 < frames; ++n) {
        const double x = sweep.samples()[static_cast<std::size_t>(n)];
        const std::int16_t y = qm::RoundToSample((0.5 * x + 0.01 * x * x) * 32768.0);
        capture[static_cast<std::size_t>(2 * (n + 5000))] = y;
        capture[static_cast<std::size_t>(2 * (n + 5000) + 1)] = y;
    }
    return capture;
}

// The sweep as the run plays it on a 16-bit stream: rounded, both channels, in 16-bit units.
std::vector<double> Played(const ExponentialSweep& sweep) {
    std::vector<double> played(static_cast<std::size_t>(2 * sweep.sweepFrames()));
    for (std::size_t n = 0; n < sweep.samples().size(); ++n) {
        played[2 * n] = played[2 * n + 1] = qm::RoundToSample(sweep.samples()[n] * 32768.0);
    }
    return played;
}

void BM_Deconvolution(benchmark::State& state) {
    const ExponentialSweep sweep({20, 20000, 4, -12}, 192000);
    const std::int64_t frames = 9 * 2048 + sweep.sweepFrames() + sweep.tailFrames();
    const std::vector<std::int16_t> capture = Capture(sweep, frames);
    const std::vector<double> played = Played(sweep);
    for (auto _ : state) {
        // Each channel by what it played, as the run deconvolves it.
        SweptSineResponse response(sweep, capture.data(), frames, played.data());
        benchmark::DoNotOptimize(response.latencyFrames());
    }
    state.counters["frames"] = static_cast<double>(frames);
}

void BM_DenseRows(benchmark::State& state) {
    const ExponentialSweep sweep({20, 20000, 4, -12}, 192000);
    const std::int64_t frames = 9 * 2048 + sweep.sweepFrames() + sweep.tailFrames();
    const std::vector<std::int16_t> capture = Capture(sweep, frames);
    const SweptSineResponse response(sweep, capture.data(), frames);
    for (auto _ : state) {
        benchmark::DoNotOptimize(response.DenseRows());
    }
}

BENCHMARK(BM_Deconvolution)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DenseRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
