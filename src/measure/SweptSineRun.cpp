#include "measure/SweptSineRun.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/SampleBlock.h"

namespace qm::measure {
namespace {

// While waiting for a late response, the deconvolution is tried again after this much more.
constexpr double kRetrySeconds = 0.5;

}  // namespace

SweptSineRun::SweptSineRun(const SweptSineSettings& settings, std::int32_t sampleRate, SampleFormat format)
    : SweptSineRun(ExponentialSweep(settings, sampleRate), format) {}

SweptSineRun::SweptSineRun(ExponentialSweep sweep, SampleFormat format)
    : PlayCaptureRun(sweep.sampleRate(), sweep.sweepFrames() + sweep.tailFrames(format),
                     {static_cast<std::int32_t>(std::ceil(kRetrySeconds * sweep.sampleRate() /
                                                          static_cast<double>(engine::kBlockFrames))),
                      true}),
      sweep_(std::move(sweep)),
      format_(format) {}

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

void SweptSineRun::RateChanged() {
    error_ = "The sound devices changed their sample rate during the sweep";
}

void SweptSineRun::Gap() {
    response_.reset();
    error_ =
        "the sound stream dropped out during the sweep (frames of the capture or the playback were lost): "
        "nothing was measured";
    End();
}

void SweptSineRun::PlayBlock(std::int64_t firstFrame, double* outBlock) {
    const std::int64_t total = sweep_.sweepFrames();
    for (std::int32_t k = 0; k < engine::kBlockFrames; ++k) {
        const std::int64_t frame = firstFrame + k;
        const double value = frame < total ? PlayedValue(frame, dither_) : 0.0;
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
    const std::int64_t frames = capturedFrames();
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
        SweptSineResponse response(sweep_, captured(), frames, played, format_);
        // The response with half its tail must be in; a later one waits for more capture.
        if (response.latencyFrames() > frames - sweep_.sweepFrames() - sweep_.tailFrames(format_) / 2) {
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
    return finished();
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
    if (!finished() && lastWanted_) {
        lastWanted_ = false;
        StartAnalysis(true);
    }
}

void SweptSineRun::Take(Outcome outcome, bool last) {
    if (finished()) {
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
    End();
}

void SweptSineRun::Finish() {
    WaitForAnalysis();
    if (!finished()) {
        Take(Analyse(capturedFrames()), true);
    }
}

}  // namespace qm::measure
