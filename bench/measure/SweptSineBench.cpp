// The swept sine's analysis of one capture: a 4 s sweep from 20 Hz to 20 kHz at 192000 Hz,
// its two channels each deconvolved by what it played (real transforms of the capture's
// length: the played sweep's and the capture's forward, the response's inverse), the latency found,
// the harmonics' responses and their noise cut out; then the dense rows read from them.
// Goal: the deconvolution under 200 ms.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/SampleRounding.h"
#include "engine/SampleBlock.h"
#include "measure/SweptSine.h"
#include "measure/SweptSineRun.h"

namespace {

using qm::measure::ExponentialSweep;
using qm::measure::SweptSineResponse;

// The sweep come back 5000 frames late through a device with a 2nd harmonic, with a silent
// tail and the play ring's delay, as a run captures it.
std::vector<std::int16_t> Capture(const ExponentialSweep& sweep, std::int64_t frames) {
    std::vector<std::int16_t> capture(static_cast<std::size_t>(2 * frames), 0);
    for (std::int64_t n = 0; n < sweep.sweepFrames() && n + 5000 < frames; ++n) {
        const double x = sweep.Sample(n);
        const std::int16_t y = qm::RoundToSample((0.5 * x + 0.01 * x * x) * 32768.0);
        capture[static_cast<std::size_t>(2 * (n + 5000))] = y;
        capture[static_cast<std::size_t>(2 * (n + 5000) + 1)] = y;
    }
    return capture;
}

// The sweep as the run plays it on a 16-bit stream: rounded, both channels, in 16-bit units.
std::vector<double> Played(const ExponentialSweep& sweep) {
    std::vector<double> played(static_cast<std::size_t>(2 * sweep.sweepFrames()));
    for (std::int64_t n = 0; n < sweep.sweepFrames(); ++n) {
        played[static_cast<std::size_t>(2 * n)] = played[static_cast<std::size_t>(2 * n + 1)] =
            qm::RoundToSample(sweep.Sample(n) * 32768.0);
    }
    return played;
}

// Until the run's analysis on its worker is in.
void WaitForRun(qm::measure::SweptSineRun& run) {
    run.WaitForAnalysis();
}

void BM_Deconvolution(benchmark::State& state) {
    const ExponentialSweep sweep({20, 20000, 4, -12}, 192000);
    const std::int64_t frames = 9 * 2048 + sweep.sweepFrames() + sweep.tailFrames(qm::SampleFormat::kInt16);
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
    const std::int64_t frames = 9 * 2048 + sweep.sweepFrames() + sweep.tailFrames(qm::SampleFormat::kInt16);
    const std::vector<std::int16_t> capture = Capture(sweep, frames);
    const SweptSineResponse response(sweep, capture.data(), frames);
    for (auto _ : state) {
        benchmark::DoNotOptimize(response.DenseRows());
    }
}

// The process's peak resident memory since the last reset, MiB.
void ResetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}
double StatusMiB(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::stod(line.substr(key.size())) / 1024.0;
        }
    }
    return 0.0;
}
double PeakMemoryMiB() {
    return StatusMiB("VmHWM:");
}
double MemoryMiB() {
    return StatusMiB("VmRSS:");
}

// A whole run of a 60 s sweep from 20 Hz to 20 kHz at 192000 Hz on a 16-bit stream, driven
// as the window's thread drives it: the run made, then block after block played and captured
// (the capture the played block nine blocks later, through a device with a 2nd harmonic),
// until the response is in; once the capture is all in, at the blocks' pace. Counters: the whole time, the
// longest single call on the driving thread (what the window's thread is kept busy for at most; one block
// lasts 10.7 ms here) and the process's peak memory over the run (the run's own buffers and transforms; the
// process held about 10 MiB before).
void BM_SweptSineRun60s(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    constexpr std::int32_t kRate = 192000;
    double longest = 0.0;
    double peak = 0.0;
    double before = 0.0;
    for (auto _ : state) {
        before = MemoryMiB();
        ResetPeakMemory();
        const auto start = Clock::now();
        const auto timed = [&](auto&& call) {
            const auto before = Clock::now();
            call();
            longest =
                std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - before).count());
        };
        std::unique_ptr<qm::measure::SweptSineRun> run;
        timed([&] {
            run = std::make_unique<qm::measure::SweptSineRun>(
                qm::measure::SweptSineSettings{20, 20000, 60, -12}, kRate, qm::SampleFormat::kInt16);
        });
        std::deque<std::vector<double>> ring(9, std::vector<double>(2 * qm::engine::kBlockFrames, 0.0));
        std::vector<double> block(2 * qm::engine::kBlockFrames);
        std::int32_t counter = 0;
        while (!run->finished() && counter < 100000) {
            // Once the capture is all in, at the blocks' own pace, as the capture hands them on
            // while the worker analyses.
            if (run->progress() >= 0.99) {
                std::this_thread::sleep_for(
                    std::chrono::microseconds(1000000 * qm::engine::kBlockFrames / kRate));
            }
            timed([&] { run->FillPlayBlock(block.data()); });
            for (double& v : block) {
                v = std::nearbyint(0.5 * v + 0.01 * v * v / 32768.0);
            }
            ring.push_back(block);
            timed([&] { run->BlockProcessed(ring.front().data(), counter++, kRate); });
            ring.pop_front();
        }
        WaitForRun(*run);
        benchmark::DoNotOptimize(run->response());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        peak = std::max(peak, PeakMemoryMiB());
        if (run->response() == nullptr) {
            state.SkipWithError(run->error().c_str());
            break;
        }
    }
    state.counters["longest_call_ms"] = longest;
    state.counters["peak_MiB"] = peak;
    state.counters["before_MiB"] = before;
    state.counters["after_MiB"] = MemoryMiB();
}

// The deconvolution alone of the same 60 s sweep at 192000 Hz (16-bit capture, both channels
// played the sweep rounded), and the rows read from it, from a capture held as the run holds
// it; the peak memory counted from before the capture is made.
void BM_Deconvolution60s(benchmark::State& state) {
    const ExponentialSweep sweep({20, 20000, 60, -12}, 192000);
    const std::int64_t frames = 9 * 2048 + sweep.sweepFrames() + sweep.tailFrames(qm::SampleFormat::kInt16);
    double peak = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        ResetPeakMemory();
        std::vector<float> capture(static_cast<std::size_t>(2 * frames));
        {
            const std::vector<std::int16_t> samples = Capture(sweep, frames);
            std::copy(samples.begin(), samples.end(), capture.begin());
        }
        state.ResumeTiming();
        const auto played = [&sweep](float* mono, std::int64_t count) {
            for (std::int64_t n = 0; n < count; ++n) {
                mono[n] = qm::RoundToSample(sweep.Sample(n) * 32768.0);
            }
        };
        const SweptSineResponse response(sweep, capture.data(), frames, played, qm::SampleFormat::kInt16);
        benchmark::DoNotOptimize(response.DenseRows());
        benchmark::DoNotOptimize(response.SteppedRows());
        peak = std::max(peak, PeakMemoryMiB());
    }
    state.counters["peak_MiB"] = peak;
    state.counters["after_MiB"] = MemoryMiB();
}

BENCHMARK(BM_Deconvolution60s)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SweptSineRun60s)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Deconvolution)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DenseRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
