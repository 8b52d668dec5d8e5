#include "engine/StandardReadingsFeed.h"

#include <algorithm>
#include <chrono>

#include "engine/MeterEngine.h"

namespace qm::engine {

void StandardReadingSchedule::ReadingMade(const StandardAnalysis& analysis) {
    lastSpan_ = std::min(analysis.readingBlocks(), analysis.blocksHeld());
    blocksSinceReading_ = 0;
}

StandardReadingsFeed::StandardReadingsFeed()
    : own_(std::make_unique<SharedStandardAnalysis>()), analysis_(own_.get()) {}

StandardReadingsFeed::StandardReadingsFeed(SharedStandardAnalysis& shared) : analysis_(&shared) {}

StandardReadingsFeed::~StandardReadingsFeed() = default;

void StandardReadingsFeed::ShareAnalysis(SharedStandardAnalysis& shared) {
    shared.SetReadingConventions(analysis_->reading().conventions());
    analysis_ = &shared;
    own_.reset();
}

void StandardReadingsFeed::BlockProcessed(const double* block, std::int32_t blockCounter,
                                          std::int32_t sampleRate) {
    if (own_) {
        own_->AddBlock(block, sampleRate);
    }
    if (sampleRate > 0 && sampleRate != sampleRate_) {
        sampleRate_ = sampleRate;
        schedule_.Restart();
    }
    const std::int64_t number = nextNumber_;
    if (lastNumber_ != 0 && number != lastNumber_ + 1) {
        blocksSinceGap_ = 0;  // the blocks between went elsewhere: the held ones do not join up
    }
    lastNumber_ = number;
    nextNumber_ = number + 1;
    schedule_.BlockAdded();
    ++blocksSinceGap_;
    if (blockCounter != kCycleBlocks - 1) {
        return;
    }
    // A reading spans the same time at every rate (this cycle's 19 blocks at 48000 Hz, up to
    // 76 at 192000 Hz) and a new one is made once its span has passed, as at 48000 Hz: every
    // cycle there, every fourth at 192000 Hz, the cycles between publishing the reading as it
    // stands. While the span is still filling after a start, every cycle reads.
    if (schedule_.ReadingDue(analysis_->reading())) {
        const StandardAnalysis& analysis = analysis_->AnalyseReading();
        schedule_.ReadingMade(analysis);
        const std::int32_t spanned = std::min(analysis.readingBlocks(), analysis.blocksHeld());
        ++readingsMade_;
        lastReadingWhole_ = blocksSinceGap_ >= spanned;
        lastBlock_ = number;
        firstBlock_ = number - spanned + 1;
        madeAtSeconds_ =
            std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        left_ = analysis.left();
        right_ = analysis.right();
    }
    // A span that began before the output's latest change came back measures the old signal
    // too (also a reading published again after a change).
    const bool clear = firstBlock_ >= firstClearBlock_;
    left_.settled = analysis_->reading().left().settled && clear;
    right_.settled = analysis_->reading().right().settled && clear;
    published_ = true;
    if (view_ != nullptr) {
        view_->ShowStandardReadings(left_, right_);
    }
}

}  // namespace qm::engine
