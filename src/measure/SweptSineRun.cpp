#include "measure/SweptSineRun.h"

#include <algorithm>
#include <cmath>

#include "common/OutputDither.h"
#include "engine/SampleBlock.h"

namespace qm::measure {
namespace {

// While waiting for a late response, the deconvolution is tried again after this much more.
constexpr double kRetrySeconds = 0.5;

}  // namespace

SweptSineRun::SweptSineRun(const SweptSineSettings& settings, std::int32_t sampleRate, SampleFormat format,
                           engine::BlockListener* next)
    : sweep_(settings, sampleRate),
      format_(format),
      next_(next),
      expectedFrames_(static_cast<std::int64_t>(kRingBlocks + 1) * engine::kBlockFrames +
                      sweep_.sweepFrames() + sweep_.tailFrames()),
      limitFrames_(expectedFrames_ + static_cast<std::int64_t>(std::ceil(kWaitSeconds * sampleRate))) {
    // One rounding, to the stream's format, dithered with its LSB: the sweep's own rounding
    // error would otherwise follow it. A float stream's samples are rounded as a float holds
    // them. Once on the format's grid they pass the play ring unchanged. Both channels play the
    // same samples, so that one deconvolution serves both.
    OutputDither dither;
    const double step = SampleStep(format);
    const std::vector<double>& samples = sweep_.samples();
    played_.assign(static_cast<std::size_t>(2 * (sweep_.sweepFrames() + sweep_.tailFrames())), 0.0);
    for (std::size_t k = 0; k < samples.size(); ++k) {
        double value = 0.0;
        double unused = 0.0;
        dither.NextPair(value, unused);
        unsigned char stored[4];
        StoreSample(format, samples[k] * 32768.0 + value * step, stored);
        played_[2 * k] = played_[2 * k + 1] = LoadSample(format, stored);
    }
    captured_.reserve(static_cast<std::size_t>(2 * (limitFrames_ + engine::kBlockFrames)));
}

void SweptSineRun::BlockProcessed(const double* block, std::int32_t blockCounter, std::int32_t sampleRate) {
    if (next_ != nullptr) {
        next_->BlockProcessed(block, blockCounter, sampleRate);
    }
    if (finished_) {
        return;
    }
    if (sampleRate != sweep_.sampleRate()) {
        error_ = "The sound devices changed their sample rate during the sweep";
        finished_ = true;
        return;
    }
    captured_.insert(captured_.end(), block, block + 2 * engine::kBlockFrames);
    capturedFrames_ += engine::kBlockFrames;
    if (capturedFrames_ >= limitFrames_) {
        Analyse(true);
        return;
    }
    const auto retry = static_cast<std::int32_t>(
        std::ceil(kRetrySeconds * sweep_.sampleRate() / static_cast<double>(engine::kBlockFrames)));
    if (capturedFrames_ < expectedFrames_ || (tried_ && ++blocksSinceTry_ < retry)) {
        return;
    }
    tried_ = true;
    blocksSinceTry_ = 0;
    Analyse(false);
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
    const auto total = static_cast<std::int64_t>(played_.size() / 2);
    for (std::int32_t k = 0; k < engine::kBlockFrames; ++k, ++playedFrames_) {
        const bool playing = playedFrames_ < total;
        outBlock[2 * k] = playing ? played_[static_cast<std::size_t>(2 * playedFrames_)] : 0.0;
        outBlock[2 * k + 1] = playing ? played_[static_cast<std::size_t>(2 * playedFrames_ + 1)] : 0.0;
    }
}

void SweptSineRun::Analyse(bool last) {
    try {
        SweptSineResponse response(sweep_, captured_.data(), capturedFrames_, played_.data(), format_);
        // The response with half its tail must be in; a later one waits for more capture.
        if (!last &&
            response.latencyFrames() > capturedFrames_ - sweep_.sweepFrames() - sweep_.tailFrames() / 2) {
            return;
        }
        response_.emplace(std::move(response));
        error_.clear();
    } catch (const SweptSineError& e) {
        if (!last) {
            return;
        }
        error_ = e.what();
    } catch (const std::exception& e) {
        error_ = e.what();
    }
    finished_ = true;
}

void SweptSineRun::Finish() {
    if (!finished_) {
        Analyse(true);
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
