#include "engine/StandardReadingsFeed.h"

#include <algorithm>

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
        ++readingsMade_;
        lastReadingWhole_ = blocksSinceGap_ >= std::min(analysis_.readingBlocks(), analysis_.blocksHeld());
    }
    published_ = true;
    if (view_ != nullptr) {
        view_->ShowStandardReadings(analysis_.left(), analysis_.right());
    }
}

}  // namespace qm::engine
