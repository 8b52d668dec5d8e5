// Time of AddGeneratorTones for one 2048-frame block (42.7 ms of sound at 48000 Hz), for
// 1 and 8 tones of each waveform, with the frequency moved every block as a sweep does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "generator/ToneGenerator.h"

namespace {

using qm::generator::ToneGenerator;
using qm::generator::WaveType;

constexpr std::int32_t kBlock = 2048;

void AddGeneratorTones(benchmark::State& state) {
    const auto type = static_cast<WaveType>(state.range(0));
    const auto count = static_cast<std::int32_t>(state.range(1));
    ToneGenerator generator;
    generator.sampleRate = 48000;
    generator.toneCount = count;
    for (std::int32_t k = 0; k < count; ++k) {
        generator.tones[static_cast<std::size_t>(k)].waveType = type;
        generator.tones[static_cast<std::size_t>(k)].frequency = 100.0 + 997.0 * k;
    }
    generator.PrepareTones();
    generator.generatorRunning = true;

    // Side by side, as the engine keeps its two channel arrays.
    struct Channels {
        std::array<double, kBlock> right{};
        std::array<double, kBlock> left{};
    };
    const auto channels = std::make_unique<Channels>();
    std::array<double, kBlock>& right = channels->right;
    std::array<double, kBlock>& left = channels->left;
    for (auto _ : state) {
        // The engine's arrays hold a fresh block each time; clearing them here keeps the
        // block limit from scaling every block and costs about a microsecond.
        std::fill(right.begin(), right.end(), 0.0);
        std::fill(left.begin(), left.end(), 0.0);
        generator.tones[0].frequency += 0.5;  // new increments every block
        generator.AddGeneratorTones(right.data(), left.data(), kBlock);
        benchmark::DoNotOptimize(right.data());
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

BENCHMARK(AddGeneratorTones)
    ->ArgNames({"wave", "tones"})
    ->ArgsProduct({{qm::generator::kSine, qm::generator::kSquare, qm::generator::kTriangle,
                    qm::generator::kSawtooth},
                   {1, 8}})
    ->Unit(benchmark::kMicrosecond)
    // The machine is shared: the fastest of the repetitions is the figure to compare.
    ->ComputeStatistics("min", [](const std::vector<double>& times) {
        return *std::min_element(times.begin(), times.end());
    });

}  // namespace
