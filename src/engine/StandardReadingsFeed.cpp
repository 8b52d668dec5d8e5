#include "engine/StandardReadingsFeed.h"

#include <algorithm>
#include <chrono>

#include "engine/MeterEngine.h"

namespace qm::engine {

void StandardReadingSchedule::ReadingMade(const StandardAnalysis& analysis) {
    lastSpan_ = std::min(analysis.readingBlocks(), analysis.blocksHeld());
    blocksSinceReading_ = 0;
}

void StandardReadingsFeed::BlockProcessed(const double* block, std::int32_t blockCounter,
                                          std::int32_t sampleRate) {
    if (sampleRate > 0 && sampleRate != analysis_.sampleRate()) {
        analysis_.SetSampleRate(sampleRate);
        schedule_.Restart();
    }
    const std::int64_t number = nextNumber_;
    if (lastNumber_ != 0 && number != lastNumber_ + 1) {
        blocksSinceGap_ = 0;  // the blocks between went elsewhere: the held ones do not join up
    }
    lastNumber_ = number;
    nextNumber_ = number + 1;
    analysis_.AddBlock(block);
    schedule_.BlockAdded();
    ++blocksSinceGap_;
    if (blockCounter != kCycleBlocks - 1) {
        return;
    }
    // A reading spans the same time at every rate (this cycle's 19 blocks at 48000 Hz, up to
    // 76 at 192000 Hz) and a new one is made once its span has passed, as at 48000 Hz: every
    // cycle there, every fourth at 192000 Hz, the cycles between publishing the reading as it
    // stands. While the span is still filling after a start, every cycle reads.
    if (schedule_.ReadingDue(analysis_)) {
        analysis_.Analyse();
        schedule_.ReadingMade(analysis_);
        const std::int32_t spanned = std::min(analysis_.readingBlocks(), analysis_.blocksHeld());
        ++readingsMade_;
        lastReadingWhole_ = blocksSinceGap_ >= spanned;
        lastBlock_ = number;
        firstBlock_ = number - spanned + 1;
        madeAtSeconds_ =
            std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        left_ = analysis_.left();
        right_ = analysis_.right();
    }
    // A span that began before the output's latest change came back measures the old signal
    // too (also a reading published again after a change).
    const bool clear = firstBlock_ >= firstClearBlock_;
    left_.settled = analysis_.left().settled && clear;
    right_.settled = analysis_.right().settled && clear;
    published_ = true;
    if (view_ != nullptr) {
        view_->ShowStandardReadings(left_, right_);
    }
}

}  // namespace qm::engine
