// CPU cost of the sound path outside the engine: ten seconds of audio streamed both ways
// through the built-in loopback card (its clock, device model, rings, notification hand-off)
// with a receiver that only moves each captured block into the play ring, as the capture
// handler does around the engine. Reported as percent of one core over the audio's duration.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>

#include "audio/LoopbackSoundSystem.h"
#include "common/DeviceGuid.h"

namespace {

using namespace qm::audio;

constexpr std::int32_t kRate = 48000;
constexpr double kAudioSeconds = 10.0;

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// Reads the finished chunk and writes it seven chunks ahead, starting playback after seven.
class BlockMover : public EventReceiver {
  public:
    void DirectXEvent8_DXCallback(EventHandle eventid) override {
        for (int i = 0; i < 4; ++i) {
            if (handles[i] == eventid) {
                chunk_ = i;
            }
        }
        capture->ReadSamples(chunk_ * 8192, 8192, block_.data());
        Cursors cursors;
        play->GetCurrentPosition(cursors);
        play->WriteSamples(outPtr_ * 8192, 8192, block_.data(), false);
        outPtr_ = outPtr_ >= 7 ? 0 : outPtr_ + 1;
        if (pass_ < 7 && ++pass_ == 7) {
            play->SetCurrentPosition(0);
            play->Play(1);
        }
        ++blocks;
    }
    EventHandle handles[4] = {};
    CaptureBuffer* capture = nullptr;
    PlayBuffer* play = nullptr;
    std::int64_t blocks = 0;

  private:
    std::array<double, 4096> block_{};
    int chunk_ = 0;
    int outPtr_ = 0;
    int pass_ = 0;
};

// Wakes the waiting "window" thread when a notification is posted, as a queued event would.
class ConditionWaker : public NotificationWaker {
  public:
    void Wake() override {
        {
            std::lock_guard lock(mutex_);
            woken_ = true;
        }
        wake_.notify_one();
    }
    // Waits until woken or `until`.
    void Wait(std::chrono::steady_clock::time_point until) {
        std::unique_lock lock(mutex_);
        wake_.wait_until(lock, until, [this] { return woken_; });
        woken_ = false;
    }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool woken_ = false;
};

struct Stream {
    explicit Stream(LoopbackClock clock, std::int32_t rate = kRate,
                    qm::SampleFormat format = qm::SampleFormat::kInt16)
        : hub(&waker), system(hub, clock) {
        output = system.DirectSoundCreate(qm::DeviceGuid(qm::kLoopbackOutputName));
        input = system.DirectSoundCaptureCreate(qm::DeviceGuid(qm::kLoopbackInputName));
        capture = input->CreateCaptureBuffer(MakeBufferDesc(0, 32768, rate, format));
        play = output->CreateSoundBuffer(MakeBufferDesc(0, 65536, rate, format));
        mover.capture = capture.get();
        mover.play = play.get();
        NotifyPosition positions[4];
        for (int i = 0; i < 4; ++i) {
            mover.handles[i] = system.CreateEvent(mover);
            positions[i] = {8192 * (i + 1) - 1, mover.handles[i]};
        }
        capture->SetNotificationPositions(4, positions);
        capture->Start(1);
    }
    ConditionWaker waker;
    NotificationHub hub;
    LoopbackSoundSystem system;
    BlockMover mover;
    std::unique_ptr<OutputDevice> output;
    std::unique_ptr<CaptureDevice> input;
    std::unique_ptr<CaptureBuffer> capture;
    std::unique_ptr<PlayBuffer> play;
};

// The card on the virtual clock: the work of ten seconds of audio, as fast as it runs.
void BM_LoopbackVirtualClock(benchmark::State& state) {
    double cpu = 0;
    for (auto _ : state) {
        Stream stream(LoopbackClock::kVirtual);
        const double start = ProcessCpuSeconds();
        const auto frames = static_cast<std::int32_t>(kAudioSeconds * kRate);
        for (std::int32_t done = 0; done < frames; done += 2048) {
            stream.system.Card().Advance(2048);
            stream.hub.DispatchPending();
        }
        cpu = ProcessCpuSeconds() - start;
        benchmark::DoNotOptimize(stream.mover.blocks);
    }
    state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / kAudioSeconds;
}
BENCHMARK(BM_LoopbackVirtualClock)->Unit(benchmark::kMillisecond)->Iterations(3);

// The card's work per frame on the virtual clock (its device model with the default model's
// noise and the input converter's dither, the rings around it and the hand-off), at 48000 Hz
// 16-bit and 192000 Hz 32-bit float: items_per_second counts frames.
void BM_LoopbackPerFrame(benchmark::State& state) {
    const auto rate = static_cast<std::int32_t>(state.range(0));
    const qm::SampleFormat format = rate > kRate ? qm::SampleFormat::kFloat32 : qm::SampleFormat::kInt16;
    Stream stream(LoopbackClock::kVirtual, rate, format);
    for (std::int32_t done = 0; done < 16 * 2048; done += 2048) {  // the play ring under way
        stream.system.Card().Advance(2048);
        stream.hub.DispatchPending();
    }
    for (auto _ : state) {
        stream.system.Card().Advance(2048);
        stream.hub.DispatchPending();
    }
    benchmark::DoNotOptimize(stream.mover.blocks);
    state.SetItemsProcessed(state.iterations() * 2048);
}
BENCHMARK(BM_LoopbackPerFrame)->ArgName("rate")->Arg(48000)->Arg(192000);

// The card on its real-time clock for ten seconds of wall time, its thread's wake-ups included;
// the window's side sleeps until a notification wakes it.
void BM_LoopbackRealTimeClock(benchmark::State& state) {
    double cpu = 0;
    std::int64_t blocks = 0;
    for (auto _ : state) {
        Stream stream(LoopbackClock::kRealTime);
        const double start = ProcessCpuSeconds();
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::seconds(static_cast<int>(kAudioSeconds));
        while (std::chrono::steady_clock::now() < end) {
            stream.waker.Wait(end);
            stream.hub.DispatchPending();
        }
        cpu = ProcessCpuSeconds() - start;
        blocks = stream.mover.blocks;
    }
    state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / kAudioSeconds;
    state.counters["blocks"] = static_cast<double>(blocks);
}
BENCHMARK(BM_LoopbackRealTimeClock)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
