// The window's thread during a whole 60 s swept sine at 192000 Hz, 32-bit float, on the
// built-in card: the thread runs a Qt event loop that takes each captured block when it is due
// (every 10.7 ms, as the capture's notifications come) and hands it to the run, and a second
// timer that fires every millisecond records how late it fires. Its longest lateness is the
// longest stretch the thread was kept busy; the goal is at most one capture chunk (10.7 ms).
// The run's worker hands its analysis back by a queued call, as the sweep session has it.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "../../tests/measure/SweepLoop.h"
#include "audio/LoopbackSoundCard.h"
#include "measure/SweptSineRun.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_WindowThreadDuringSweptSine(benchmark::State& state) {
    constexpr std::int32_t kRate = 192000;
    const auto seconds = static_cast<double>(state.range(0));
    int argc = 1;
    char name[] = "measure_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    double longestMs = 0.0;
    double chunkMs = 1000.0 * qm::engine::kBlockFrames / kRate;
    for (auto _ : state) {
        qm::measure::testing::SweepLoop loop(qm::audio::ParseLoopbackModel("-3,-60,-70,-110,50,8000,0"),
                                             kRate, qm::SampleFormat::kFloat32);
        qm::measure::SweptSineRun run({20, 20000, seconds, -12}, kRate, qm::SampleFormat::kFloat32);
        QObject context;
        run.SetAnalysisNotice([&] {
            QMetaObject::invokeMethod(
                &context,
                [&] {
                    if (run.Collect()) {
                        app.quit();
                    }
                },
                Qt::QueuedConnection);
        });
        loop.handler.SetBlockListener(&run);
        loop.handler.SetPlaySource(&run);

        const auto start = Clock::now();
        std::int64_t blocks = 0;
        QTimer capture;
        capture.setTimerType(Qt::PreciseTimer);
        QObject::connect(&capture, &QTimer::timeout, [&] {
            // Every block that is due by now, as the notifications would have brought them.
            const auto due =
                static_cast<std::int64_t>(std::chrono::duration<double>(Clock::now() - start).count() *
                                          kRate / qm::engine::kBlockFrames);
            while (blocks < due && !run.finished()) {
                loop.system.Card().Advance(qm::engine::kBlockFrames);
                loop.hub.DispatchPending();
                ++blocks;
            }
            if (run.finished()) {
                app.quit();
            }
        });
        capture.start(1);
        double lateness = 0.0;
        auto expected = Clock::now() + std::chrono::milliseconds(1);
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            lateness = std::max(lateness, std::chrono::duration<double, std::milli>(now - expected).count());
            expected = now + std::chrono::milliseconds(1);
        });
        tick.start(1);
        app.exec();
        capture.stop();
        tick.stop();
        loop.handler.SetPlaySource(nullptr);
        loop.handler.SetBlockListener(nullptr);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        longestMs = std::max(longestMs, lateness);
        if (run.response() == nullptr) {
            state.SkipWithError("the swept sine found no response");
            break;
        }
    }
    state.counters["longest_busy_ms"] = longestMs;
    state.counters["chunk_ms"] = chunkMs;
    state.counters["busy_per_chunk"] = longestMs / chunkMs;
}

BENCHMARK(BM_WindowThreadDuringSweptSine)
    ->ArgName("seconds")
    ->Arg(60)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
