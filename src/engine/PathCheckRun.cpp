#include "engine/PathCheckRun.h"

#include <algorithm>
#include <cmath>

#include "engine/SampleBlock.h"

namespace qm::engine {
namespace {

// While waiting for the sequence, the analysis is tried every few blocks, not every block.
constexpr std::int32_t kBlocksBetweenTries = 4;

}  // namespace

PathCheckRun::PathCheckRun(std::int32_t sampleRate, SampleFormat format)
    : sequence_(sampleRate, format),
      expectedFrames_(static_cast<std::int64_t>(kRingBlocks + 1) * kBlockFrames + sequence_.frames()),
      limitFrames_(expectedFrames_ + static_cast<std::int64_t>(std::ceil(kWaitSeconds * sampleRate))) {
    // Whole blocks, and room for the last block that crosses the limit.
    captured_.resize(static_cast<std::size_t>(2 * (limitFrames_ + kBlockFrames)));
}

void PathCheckRun::BlockProcessed(const double* block, std::int32_t /*blockCounter*/,
                                  std::int32_t sampleRate) {
    if (finished_) {
        return;
    }
    if (sampleRate != sequence_.sampleRate()) {
        findings_ = PathFindings{};  // the streams restarted at another rate: nothing to compare
        findings_.sampleRate = sequence_.sampleRate();
        finished_ = true;
        return;
    }
    std::copy(block, block + kBlockSamples,
              captured_.begin() + static_cast<std::ptrdiff_t>(2 * capturedFrames_));
    capturedFrames_ += kBlockFrames;
    if (capturedFrames_ >= limitFrames_) {
        Finish();
        return;
    }
    if (capturedFrames_ < expectedFrames_ || ++blocksSinceTry_ < kBlocksBetweenTries) {
        return;
    }
    blocksSinceTry_ = 0;
    findings_ = AnalysePath(sequence_, captured_.data(), capturedFrames_);
    finished_ = findings_.status == PathFindings::Status::kDone;
}

void PathCheckRun::StreamGap() {
    if (finished_) {
        return;
    }
    if (++restarts_ > kGapRestarts) {
        findings_ = PathFindings{};
        findings_.sampleRate = sequence_.sampleRate();
        findings_.droppedOut = true;
        finished_ = true;
        return;
    }
    playedFrames_ = 0;
    capturedFrames_ = 0;
    blocksSinceTry_ = 0;
}

void PathCheckRun::FillPlayBlock(double* outBlock) {
    sequence_.Fill(playedFrames_, outBlock, kBlockFrames);
    playedFrames_ += kBlockFrames;
}

void PathCheckRun::Finish() {
    if (finished_) {
        return;
    }
    findings_ = AnalysePath(sequence_, captured_.data(), capturedFrames_);
    finished_ = true;
}

double PathCheckRun::progress() const {
    if (finished_) {
        return 1.0;
    }
    return std::min(0.99, static_cast<double>(capturedFrames_) / static_cast<double>(expectedFrames_));
}

}  // namespace qm::engine
