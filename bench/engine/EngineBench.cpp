// Speed of the measurement engine: ProcessBlock per block beside the floor of the two
// 4096-point transforms (measured in the same run, as plain FFTW transforms and as the
// engine computes them for its zero-padded block), the standard analysis and the
// intermodulation readings per block, and the command-line
// analysis of a ten-minute 48 kHz stereo file as a whole process. Single-threaded.

#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "engine/BlockTransform.h"
#include "engine/FftwPlan.h"
#include "engine/ImdAnalysis.h"
#include "engine/MeterEngine.h"
#include "engine/PlainMeterControls.h"
#include "engine/StandardAnalysis.h"
#include "generator/ImdSignal.h"
#include "generator/ToneGenerator.h"

namespace {

// A 1 kHz tone with two harmonics and a little noise, continuous over the blocks.
std::vector<qm::engine::SampleBlock> TestBlocks(int rate, int count) {
    std::vector<qm::engine::SampleBlock> blocks(static_cast<std::size_t>(count));
    std::uint32_t seed = 1;
    for (int b = 0; b < count; ++b) {
        for (int k = 0; k < qm::engine::kBlockFrames; ++k) {
            const double t = static_cast<double>(b * qm::engine::kBlockFrames + k) / rate;
            const double w = 2.0 * std::numbers::pi * 1000.0 * t;
            seed = seed * 1664525u + 1013904223u;
            const double noise = static_cast<double>(seed >> 24) - 128.0;
            const double value =
                16000.0 * std::sin(w) + 160.0 * std::sin(2 * w) + 16.0 * std::sin(3 * w) + noise;
            blocks[static_cast<std::size_t>(b)][static_cast<std::size_t>(2 * k)] =
                static_cast<std::int16_t>(value);
            blocks[static_cast<std::size_t>(b)][static_cast<std::size_t>(2 * k + 1)] =
                static_cast<std::int16_t>(0.9 * value);
        }
    }
    return blocks;
}

// The floor: one forward and one inverse 4096-point complex transform, planned by FFTW's
// estimate (as the engine plans) or by measuring (the fastest plan FFTW finds).
void BM_TwoTransforms4096(benchmark::State& state) {
    using qm::engine::FftwPlan;
    using qm::engine::TransformKind;
    const auto rigour =
        state.range(0) == 0 ? qm::engine::PlanRigour::kEstimate : qm::engine::PlanRigour::kMeasure;
    qm::engine::ForgetWisdom();  // an estimate would otherwise reuse a plan measured earlier
    constexpr int n = 4096;
    qm::engine::FftwArray a(2 * n);
    qm::engine::FftwArray b(2 * n);
    const FftwPlan forward = FftwPlan::Make(TransformKind::kComplexForward, n, a.data(), b.data(), rigour);
    const FftwPlan inverse = FftwPlan::Make(TransformKind::kComplexBackward, n, b.data(), a.data(), rigour);
    for (int i = 0; i < n; ++i) {
        a.data()[2 * i] = std::sin(0.01 * i);
        a.data()[2 * i + 1] = std::cos(0.02 * i);
    }
    for (auto _ : state) {
        forward.Execute();
        inverse.Execute();
        for (int i = 0; i < 2 * n; ++i) {  // keep the values bounded, as the engine's scaling does
            a.data()[i] *= 1.0 / n;
        }
        benchmark::DoNotOptimize(a.data());
    }
}
BENCHMARK(BM_TwoTransforms4096)->ArgName("measured")->Arg(0)->Arg(1);

// The engine's own pair of transforms: each 4096-point transform of the zero-padded block
// as two 2048-point ones (with their twiddle passes and the overlap-add), the floor of
// ProcessBlock as it is built.
void BM_BlockTransforms(benchmark::State& state) {
    qm::engine::ForgetWisdom();
    qm::engine::BlockTransform block;
    constexpr int half = qm::engine::BlockTransform::kHalfLength;
    // Six arrays in one, each 128 bytes further into a 4 KiB page than the last, as the
    // engine places them (arrays 16 KiB apart would stall the loads of the overlap-add).
    constexpr std::size_t lane = half + 16;
    std::vector<double> arrays(6 * lane);
    double* const right = arrays.data();
    double* const left = right + lane;
    double* const tailRight = left + lane;
    double* const tailLeft = tailRight + lane;
    double* const nextRight = tailLeft + lane;
    double* const nextLeft = nextRight + lane;
    std::vector<double> input(2 * half);
    for (int n = 0; n < half; ++n) {
        input[static_cast<std::size_t>(2 * n)] = std::sin(0.01 * n);
        input[static_cast<std::size_t>(2 * n + 1)] = std::cos(0.02 * n);
    }
    for (auto _ : state) {
        // The inverse overwrites the time data; the engine writes each block there afresh too.
        std::copy(input.begin(), input.end(), block.timeData());
        block.Forward();
        block.Inverse(tailRight, tailLeft, right, left, nextRight, nextLeft);
        benchmark::DoNotOptimize(right);
        benchmark::DoNotOptimize(left);
    }
}
BENCHMARK(BM_BlockTransforms);

void BM_ProcessBlock(benchmark::State& state) {
    qm::engine::ForgetWisdom();  // the engine's own plans, as in a fresh process
    qm::engine::PlainMeterControls controls;
    controls.SetChkMuteOutputChecked(false);
    qm::generator::ToneGenerator generator;
    qm::engine::MeterEngine engine(controls, generator);
    engine.SetupFilter(25, 44100 / 2 - 100, 44100);
    const auto blocks = TestBlocks(44100, 64);
    qm::engine::SampleBlock out{};
    std::size_t i = 0;
    for (auto _ : state) {
        engine.ProcessBlock(blocks[i], out);
        i = (i + 1) % blocks.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["locked"] = engine.locked() ? 1 : 0;
}
BENCHMARK(BM_ProcessBlock);

// The same blocks as the capture handler hands them over: samples as doubles in 16-bit units
// (any stream format) and the output left unrounded for the play buffer's one rounding.
void BM_ProcessBlockWide(benchmark::State& state) {
    qm::engine::ForgetWisdom();
    qm::engine::PlainMeterControls controls;
    controls.SetChkMuteOutputChecked(false);
    qm::generator::ToneGenerator generator;
    qm::engine::MeterEngine engine(controls, generator);
    engine.SetupFilter(25, 44100 / 2 - 100, 44100);
    const auto blocks = TestBlocks(44100, 64);
    std::vector<qm::engine::WideBlock> wide(blocks.size());
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        std::copy(blocks[b].begin(), blocks[b].end(), wide[b].begin());
    }
    qm::engine::WideBlock out{};
    std::size_t i = 0;
    for (auto _ : state) {
        engine.ProcessBlock(wide[i], out);
        i = (i + 1) % wide.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["locked"] = engine.locked() ? 1 : 0;
}
BENCHMARK(BM_ProcessBlockWide);

// The generator's share of a block: AddGeneratorTones for one 2048-frame block of 1 or 8 sine
// tones at 48000 Hz (the frequency moved every block, as a sweep does), in each build of its
// synthesis that this processor runs (0 portable, 1 AVX2, 2 AVX-512), beside BM_ProcessBlock in
// the same run. The arrays are cleared each block as the engine's are.
void BM_GeneratorBlock(benchmark::State& state) {
    const auto build = static_cast<qm::generator::SynthesisBuild>(state.range(0));
    qm::generator::ToneGenerator generator;
    if (!generator.SelectSynthesisBuild(build)) {
        state.SkipWithError("this processor does not run the build");
        return;
    }
    generator.sampleRate = 48000;
    generator.toneCount = static_cast<std::int32_t>(state.range(1));
    for (std::int32_t k = 0; k < generator.toneCount; ++k) {
        generator.tones[static_cast<std::size_t>(k)].waveType = qm::generator::kSine;
        generator.tones[static_cast<std::size_t>(k)].frequency = 100.0 + 997.0 * k;
    }
    generator.PrepareTones();
    generator.generatorRunning = true;
    std::vector<double> right(qm::engine::kBlockFrames);
    std::vector<double> left(qm::engine::kBlockFrames);
    for (auto _ : state) {
        std::fill(right.begin(), right.end(), 0.0);
        std::fill(left.begin(), left.end(), 0.0);
        generator.tones[0].frequency += 0.5;
        generator.AddGeneratorTones(right.data(), left.data(), qm::engine::kBlockFrames);
        benchmark::DoNotOptimize(right.data());
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(qm::generator::SynthesisBuildName(build));
}
BENCHMARK(BM_GeneratorBlock)->ArgNames({"build", "tones"})->ArgsProduct({{0, 1, 2}, {1, 8}});

// The standard analysis beside the meter, per block: every block taken in, and once in 19
// blocks (each published cycle) both channels analysed over the cycle. Its time per block is
// the cycle's work divided by 19; it stays below ProcessBlock's above. Argument 1: the noise
// A-weighted (one more pass over the band's bins per channel).
void BM_StandardAnalysisPerBlock(benchmark::State& state) {
    qm::engine::ForgetWisdom();
    qm::engine::StandardAnalysis analysis;
    analysis.SetSampleRate(44100);
    if (state.range(0) != 0) {
        analysis.SetConventions({qm::engine::Bandwidth::k20k, false, qm::engine::Weighting::kA,
                                 qm::engine::ThdnReference::kFundamental});
    }
    const auto blocks = TestBlocks(44100, 64);
    std::size_t i = 0;
    std::int32_t cycle = 0;
    for (auto _ : state) {
        analysis.AddBlock(blocks[i]);
        if (++cycle == qm::engine::StandardAnalysis::kMaxBlocks) {
            cycle = 0;
            analysis.Analyse();
        }
        i = (i + 1) % blocks.size();
        benchmark::DoNotOptimize(analysis.left());
    }
    state.counters["tone"] = analysis.left().hasTone() ? 1 : 0;
}
BENCHMARK(BM_StandardAnalysisPerBlock)->Arg(0)->Arg(1);

// The intermodulation readings beside the standard analysis, per block: once in 19 blocks
// both channels read from the cycle's spectrum (SMPTE, whose eight products cost the most).
// Counted alone, on top of the standard analysis whose spectrum they read; they stay well
// below BM_StandardAnalysisPerBlock.
void BM_ImdReadingsPerBlock(benchmark::State& state) {
    const auto tones = qm::generator::ImdTonesFor(qm::generator::ImdKind::kSmpte, 48000);
    qm::engine::StandardAnalysis analysis;
    analysis.SetSampleRate(48000);
    for (int b = 0; b < qm::engine::StandardAnalysis::kMaxBlocks; ++b) {
        qm::engine::SampleBlock block{};
        for (int k = 0; k < qm::engine::kBlockFrames; ++k) {
            const double t = static_cast<double>(b * qm::engine::kBlockFrames + k) / 48000.0;
            const double low = 20000.0 * std::cos(2.0 * std::numbers::pi * tones.f1Hz * t);
            const double high =
                5000.0 * (1.0 + 0.001 * low / 20000.0) * std::cos(2.0 * std::numbers::pi * tones.f2Hz * t);
            block[static_cast<std::size_t>(2 * k)] = static_cast<std::int16_t>(std::nearbyint(low + high));
            block[static_cast<std::size_t>(2 * k + 1)] = block[static_cast<std::size_t>(2 * k)];
        }
        analysis.AddBlock(block);
    }
    analysis.Analyse();
    std::int32_t cycle = 0;
    qm::engine::ImdReadings left;
    for (auto _ : state) {
        if (++cycle == qm::engine::StandardAnalysis::kMaxBlocks) {
            cycle = 0;
            left = qm::engine::ReadImd(analysis, qm::engine::StandardAnalysis::kLeft, tones);
            benchmark::DoNotOptimize(
                qm::engine::ReadImd(analysis, qm::engine::StandardAnalysis::kRight, tones));
        }
        benchmark::DoNotOptimize(left);
    }
    state.counters["imd_percent"] = left.imdPercent;
}
BENCHMARK(BM_ImdReadingsPerBlock);

// The whole per-block cost while the generator plays: ProcessBlock at 48000 Hz with 1 or 8
// sine tones added on its output path (the frequency moved every block, as a sweep does).
// One block lasts 42.7 ms; a margin of 500 times leaves 85.3 us (x_block_period: block
// periods per time taken).
void BM_ProcessBlockPlaying(benchmark::State& state) {
    qm::engine::ForgetWisdom();
    qm::engine::PlainMeterControls controls;
    controls.SetChkMuteOutputChecked(false);
    qm::generator::ToneGenerator generator;
    generator.sampleRate = 48000;
    generator.toneCount = static_cast<std::int32_t>(state.range(0));
    for (std::int32_t k = 0; k < generator.toneCount; ++k) {
        generator.tones[static_cast<std::size_t>(k)].waveType = qm::generator::kSine;
        generator.tones[static_cast<std::size_t>(k)].frequency = 100.0 + 997.0 * k;
    }
    generator.PrepareTones();
    generator.generatorRunning = true;
    qm::engine::MeterEngine engine(controls, generator);
    engine.SetupFilter(20, 20000, 48000);
    const auto blocks = TestBlocks(48000, 64);
    qm::engine::SampleBlock out{};
    std::size_t i = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        generator.tones[0].frequency += 0.5;
        engine.ProcessBlock(blocks[i], out);
        i = (i + 1) % blocks.size();
        benchmark::DoNotOptimize(out);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double sound = static_cast<double>(state.iterations()) * qm::engine::kBlockFrames / 48000.0;
    state.counters["x_block_period"] = sound / seconds;
}
BENCHMARK(BM_ProcessBlockPlaying)->ArgName("tones")->Arg(1)->Arg(8);

// --analyze of a ten-minute stereo file as a whole process (start-up included): 48000 Hz
// 16-bit and 192000 Hz 32-bit float, with FFTW's estimated plans and with the plans that
// --measure-plans keeps (measured once before the timed runs, into a cache folder of the
// benchmark's own), beside the file's decoding alone (libsndfile reading it block by block, in
// this process) in the same run. Counters: x_real_time, and x_decoding, the analysis's time
// over the decoding's.
void BM_AnalyzeTenMinuteFile(benchmark::State& state) {
    namespace fs = std::filesystem;
    const auto rate = static_cast<int>(state.range(0));
    const bool measured = state.range(1) != 0;
    constexpr double seconds = 600.0;
    const fs::path dir = fs::temp_directory_path() / ("qm-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "ten-minutes.wav";
    {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | (rate > 48000 ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
        SNDFILE* sound = sf_open(file.c_str(), SFM_WRITE, &info);
        if (sound == nullptr) {
            state.SkipWithError("cannot write the test file");
            return;
        }
        const auto blocks = TestBlocks(rate, 64);
        const auto total = static_cast<long>(seconds * rate / qm::engine::kBlockFrames) + 1;
        for (long b = 0; b < total; ++b) {
            sf_writef_short(sound, blocks[static_cast<std::size_t>(b % 64)].data(), qm::engine::kBlockFrames);
        }
        sf_close(sound);
    }
    // QM_BENCH_PROGRAM: another build of the program to time (an earlier tree's, beside this one).
    const char* other = std::getenv("QM_BENCH_PROGRAM");
    const std::string program = other != nullptr ? other : QM_PROGRAM;
    const std::string environment = "XDG_CACHE_HOME='" + (dir / "cache").string() + "' ";
    if (measured &&
        std::system((environment + "'" + program + "' --measure-plans >/dev/null").c_str()) != 0) {
        state.SkipWithError("--measure-plans failed");
        return;
    }
    const auto decode = [&file] {
        SF_INFO info{};
        SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
        std::vector<double> block(2 * qm::engine::kBlockFrames);
        while (sf_readf_double(sound, block.data(), qm::engine::kBlockFrames) > 0) {
            benchmark::DoNotOptimize(block.data());
        }
        sf_close(sound);
    };
    const std::string command =
        environment + "'" + program + "' --analyze '" + file.string() + "' >/dev/null";
    double total = 0.0;
    double decoding = 0.0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        decode();
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(command.c_str());
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the analysis failed");
            break;
        }
        state.SetIterationTime(elapsed.count());
        total += elapsed.count();
        decoding += std::chrono::duration<double>(start - begin).count();
    }
    if (total > 0.0) {
        state.counters["x_real_time"] = seconds * static_cast<double>(state.iterations()) / total;
        state.counters["x_decoding"] = total / decoding;
        state.counters["decoding_s"] = decoding / static_cast<double>(state.iterations());
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}
BENCHMARK(BM_AnalyzeTenMinuteFile)
    ->ArgNames({"rate", "measured"})
    ->ArgsProduct({{48000, 192000}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
