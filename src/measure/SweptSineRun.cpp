#include "measure/SweptSineRun.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "engine/SampleBlock.h"

namespace qm::measure {
namespace {

// While waiting for a late response, the deconvolution is tried again after this much more.
constexpr double kRetrySeconds = 0.5;

}  // namespace

SweptSineRun::SweptSineRun(const SweptSineSettings& settings, std::int32_t sampleRate, SampleFormat format)
    : sweep_(settings, sampleRate),
      format_(format),
      expectedFrames_(static_cast<std::int64_t>(kRingBlocks + 1) * engine::kBlockFrames +
                      sweep_.sweepFrames() + sweep_.tailFrames()),
      limitFrames_(expectedFrames_ + static_cast<std::int64_t>(std::ceil(kWaitSeconds * sampleRate))) {
    // The worker plans its transforms while other threads may plan theirs.
    static std::once_flag threadSafe;
    std::call_once(threadSafe, [] {
        fftw_make_planner_thread_safe();
        fftwf_make_planner_thread_safe();
    });
    captured_ = std::make_unique_for_overwrite<float[]>(
        static_cast<std::size_t>(2 * (limitFrames_ + engine::kBlockFrames)));
}

SweptSineRun::~SweptSineRun() {
    if (worker_.joinable()) {
        worker_.join();
    }
}

// One rounding, to the stream's format, dithered with its LSB: the sweep's own rounding error
// would otherwise follow it. A float stream's samples are rounded as a float holds them. Once
// on the format's grid they pass the play ring unchanged. Both channels play the same samples,
// so that one deconvolution serves both.
double SweptSineRun::PlayedValue(std::int64_t k, OutputDither& dither) const {
    double value = 0.0;
    double unused = 0.0;
    dither.NextPair(value, unused);
    unsigned char stored[4];
    StoreSample(format_, sweep_.Sample(k) * 32768.0 + value * SampleStep(format_), stored);
    return LoadSample(format_, stored);
}

void SweptSineRun::BlockProcessed(const double* block, std::int32_t /*blockCounter*/,
                                  std::int32_t sampleRate) {
    if (finished_ || Collect()) {
        return;
    }
    if (sampleRate != sweep_.sampleRate()) {
        error_ = "The sound devices changed their sample rate during the sweep";
        finished_ = true;
        return;
    }
    if (capturedFrames_ >= limitFrames_) {
        return;  // the last analysis is under way
    }
    std::copy(block, block + 2 * engine::kBlockFrames, captured_.get() + 2 * capturedFrames_);
    capturedFrames_ += engine::kBlockFrames;
    if (capturedFrames_ >= limitFrames_) {
        StartAnalysis(true);
        return;
    }
    const auto retry = static_cast<std::int32_t>(
        std::ceil(kRetrySeconds * sweep_.sampleRate() / static_cast<double>(engine::kBlockFrames)));
    if (capturedFrames_ < expectedFrames_ || worker_.joinable() || (tried_ && ++blocksSinceTry_ < retry)) {
        return;
    }
    tried_ = true;
    blocksSinceTry_ = 0;
    StartAnalysis(false);
}

void SweptSineRun::StreamGap() {
    if (finished_) {
        return;
    }
    response_.reset();
    error_ =
        "the sound stream dropped out during the sweep (frames of the capture or the playback were lost): "
        "nothing was measured";
    finished_ = true;
}

void SweptSineRun::FillPlayBlock(double* outBlock) {
    const std::int64_t total = sweep_.sweepFrames();
    for (std::int32_t k = 0; k < engine::kBlockFrames; ++k, ++playedFrames_) {
        const double value = playedFrames_ < total ? PlayedValue(playedFrames_, dither_) : 0.0;
        outBlock[2 * k] = value;
        outBlock[2 * k + 1] = value;
    }
}

// The worker reads the capture's first `frames` frames, which the driving thread no longer
// writes, and the sweep, which nothing writes.
void SweptSineRun::StartAnalysis(bool last) {
    if (worker_.joinable()) {
        // A try under way: the last one follows it once it is taken, without waiting here.
        lastWanted_ = lastWanted_ || last;
        return;
    }
    workerLast_ = last;
    done_.store(false);
    const std::int64_t frames = capturedFrames_;
    worker_ = std::thread([this, frames] {
        outcome_ = Analyse(frames);
        done_.store(true, std::memory_order_release);
        if (notice_) {
            notice_();
        }
    });
}

SweptSineRun::Outcome SweptSineRun::Analyse(std::int64_t frames) const {
    Outcome outcome;
    try {
        const auto played = [this](float* mono, std::int64_t count) {
            OutputDither dither;
            for (std::int64_t k = 0; k < count; ++k) {
                mono[k] = static_cast<float>(PlayedValue(k, dither));
            }
        };
        SweptSineResponse response(sweep_, captured_.get(), frames, played, format_);
        // The response with half its tail must be in; a later one waits for more capture.
        if (response.latencyFrames() > frames - sweep_.sweepFrames() - sweep_.tailFrames() / 2) {
            outcome.noReturn = true;
        }
        outcome.denseRows = response.DenseRows();
        outcome.steppedRows = response.SteppedRows();
        outcome.response.emplace(std::move(response));
    } catch (const SweptSineError& e) {
        outcome.noReturn = true;
        outcome.error = e.what();
    } catch (const std::exception& e) {
        outcome.error = e.what();
    }
    return outcome;
}

bool SweptSineRun::Collect() {
    if (!worker_.joinable() || !done_.load(std::memory_order_acquire)) {
        return false;
    }
    TakeWorkers();
    return finished_;
}

void SweptSineRun::WaitForAnalysis() {
    while (worker_.joinable()) {
        TakeWorkers();
    }
}

void SweptSineRun::TakeWorkers() {
    worker_.join();
    Take(std::move(outcome_), workerLast_);
    outcome_ = {};
    if (!finished_ && lastWanted_) {
        lastWanted_ = false;
        StartAnalysis(true);
    }
}

void SweptSineRun::Take(Outcome outcome, bool last) {
    if (finished_) {
        return;
    }
    // A try that found no response in time waits for more capture; the last one ends the run
    // with what it found.
    if (outcome.noReturn && !last) {
        return;
    }
    if (outcome.response && (!outcome.noReturn || last)) {
        response_ = std::move(outcome.response);
        denseRows_ = std::move(outcome.denseRows);
        steppedRows_ = std::move(outcome.steppedRows);
        error_.clear();
    } else {
        error_ = outcome.error;
    }
    finished_ = true;
}

void SweptSineRun::Finish() {
    WaitForAnalysis();
    if (!finished_) {
        Take(Analyse(capturedFrames_), true);
    }
}

double SweptSineRun::progress() const {
    if (finished_) {
        return 1.0;
    }
    return std::min(0.99, static_cast<double>(capturedFrames_) / static_cast<double>(expectedFrames_));
}

double SweptSineRun::expectedSeconds() const {
    return static_cast<double>(expectedFrames_) / sweep_.sampleRate();
}

double SweptSineRun::limitSeconds() const {
    return static_cast<double>(limitFrames_) / sweep_.sampleRate();
}

}  // namespace qm::measure
