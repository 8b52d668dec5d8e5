#include "engine/PathCheckRun.h"

#include <utility>

#include "engine/SampleBlock.h"

namespace qm::engine {
namespace {

// While waiting for the sequence, the analysis is tried every few blocks, not every block.
constexpr std::int32_t kBlocksBetweenTries = 4;

}  // namespace

PathCheckRun::PathCheckRun(std::int32_t sampleRate, SampleFormat format)
    : PathCheckRun(PathSequence(sampleRate, format)) {}

PathCheckRun::PathCheckRun(PathSequence sequence)
    : PlayCaptureRun(sequence.sampleRate(), sequence.frames(), {kBlocksBetweenTries, false}),
      sequence_(std::move(sequence)) {}

void PathCheckRun::PlayBlock(std::int64_t firstFrame, double* outBlock) {
    sequence_.Fill(firstFrame, outBlock, kBlockFrames);
}

void PathCheckRun::TryAnalysis() {
    findings_ = AnalysePath(sequence_, captured(), capturedFrames());
    if (findings_.status == PathFindings::Status::kDone) {
        End();
    }
}

void PathCheckRun::RateChanged() {
    findings_ = PathFindings{};  // the streams restarted at another rate: nothing to compare
    findings_.sampleRate = sequence_.sampleRate();
}

void PathCheckRun::Gap() {
    if (++restarts_ > kGapRestarts) {
        findings_ = PathFindings{};
        findings_.sampleRate = sequence_.sampleRate();
        findings_.droppedOut = true;
        End();
        return;
    }
    Restart();
}

void PathCheckRun::Finish() {
    if (finished()) {
        return;
    }
    findings_ = AnalysePath(sequence_, captured(), capturedFrames());
    End();
}

}  // namespace qm::engine
