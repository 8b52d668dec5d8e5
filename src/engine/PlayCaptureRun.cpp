/*
 * Keeps a count of played and of captured frames and decides, block by block, when the held
 * capture is worth analysing. FillPlayBlock moves the play position on by itself; BlockProcessed
 * stores each block, then either waits, tries an analysis or makes the last one. Once finished_ is
 * set, BlockProcessed and StreamGap do nothing more.
 */
#include "engine/PlayCaptureRun.h"

#include <algorithm>
#include <cmath>

#include "engine/SampleBlock.h"

namespace qm::engine {

// With blocks of 2048 frames, the ring's share is 9 x 2048 = 18432 frames, and at 48000 Hz the
// wait adds 144000.
template <typename Sample>
PlayCaptureRun<Sample>::PlayCaptureRun(std::int32_t sampleRate, std::int64_t signalFrames, TryCadence cadence)
    : sampleRate_(sampleRate),
      cadence_(cadence),
      expectedFrames_(static_cast<std::int64_t>(kRingBlocks + 1) * kBlockFrames + signalFrames),
      limitFrames_(expectedFrames_ + static_cast<std::int64_t>(std::ceil(kWaitSeconds * sampleRate))),
      tried_(!cadence.firstAtOnce) {
    // Whole blocks, and room for the last block that crosses the limit.
    captured_ =
        std::make_unique_for_overwrite<Sample[]>(static_cast<std::size_t>(2 * (limitFrames_ + kBlockFrames)));
}

template <typename Sample>
void PlayCaptureRun<Sample>::BlockProcessed(const double* block, std::int32_t /*blockCounter*/,
                                            std::int32_t sampleRate) {
    if (finished_) {
        return;
    }
    BeforeBlock();
    // BeforeBlock may have called End().
    if (finished_) {
        return;
    }
    if (sampleRate != sampleRate_) {
        RateChanged();
        finished_ = true;
        return;
    }
    if (capturedFrames_ >= limitFrames_) {
        return;  // the last analysis is under way
    }
    std::copy(block, block + kBlockSamples, captured_.get() + 2 * capturedFrames_);
    capturedFrames_ += kBlockFrames;
    if (capturedFrames_ >= limitFrames_) {
        LastAnalysis();
        return;
    }
    // The order of the tests matters: blocksSinceTry_ advances only when enough is held and no
    // analysis is busy. With everyBlocks 4 and firstAtOnce false, the first try falls on the
    // fourth such block.
    if (capturedFrames_ < expectedFrames_ || AnalysisBusy() ||
        (tried_ && ++blocksSinceTry_ < cadence_.everyBlocks)) {
        return;
    }
    tried_ = true;
    blocksSinceTry_ = 0;
    TryAnalysis();
}

template <typename Sample>
void PlayCaptureRun<Sample>::FillPlayBlock(double* outBlock) {
    PlayBlock(playedFrames_, outBlock);
    // The position runs on past the signal's end, so PlayBlock must cope with frames beyond it.
    playedFrames_ += kBlockFrames;
}

template <typename Sample>
void PlayCaptureRun<Sample>::StreamGap() {
    if (!finished_) {
        Gap();
    }
}

template <typename Sample>
void PlayCaptureRun<Sample>::Restart() {
    playedFrames_ = 0;
    capturedFrames_ = 0;
    blocksSinceTry_ = 0;
}

template <typename Sample>
double PlayCaptureRun<Sample>::progress() const {
    if (finished_) {
        return 1.0;
    }
    // The cap leaves 1.0 to a finished run, since the wait can take capturedFrames_ beyond
    // expectedFrames_.
    return std::min(0.99, static_cast<double>(capturedFrames_) / static_cast<double>(expectedFrames_));
}

template <typename Sample>
double PlayCaptureRun<Sample>::expectedSeconds() const {
    return static_cast<double>(expectedFrames_) / sampleRate_;
}

template <typename Sample>
double PlayCaptureRun<Sample>::limitSeconds() const {
    return static_cast<double>(limitFrames_) / sampleRate_;
}

template class PlayCaptureRun<double>;
template class PlayCaptureRun<float>;

}  // namespace qm::engine
