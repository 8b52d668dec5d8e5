#pragma once
// Feeds the standard analysis the meter's blocks in the live path and publishes its
// readings with each of the meter's published cycles (its block 18); a new reading is made
// once the span of the last one has passed (every cycle at 48000 Hz and below). A change of
// sample rate starts the analysis afresh. Window's thread; allocates nothing per block.
//
// Every reading knows the blocks it spans, by the window's count of captured blocks, and when
// it was made. A reading is settled only when each channel's level held steady over its span
// and all of that span was captured after the latest change of the output had come back: the
// block written after a change plays once the play ring's lead has passed, so the first block
// captured wholly after it is kOutputDelayBlocks after the change.

#include <cstdint>
#include <memory>

#include "engine/BlockListener.h"
#include "engine/CaptureHandler.h"
#include "engine/ReadingConventions.h"
#include "engine/SharedStandardAnalysis.h"
#include "engine/StandardAnalysis.h"
#include "engine/StandardReadingsView.h"

namespace qm::engine {

// Blocks from the last block captured before a change of the output to the last one that may
// still hold the old output: the block in flight and the play ring's lead.
inline constexpr std::int32_t kOutputDelayBlocks = kBlocksBeforePlay + 1;

// When a published cycle makes a new standard reading: once the span of the last one has
// passed (every cycle at 48000 Hz and below, every fourth at 192000 Hz), and every cycle while
// the span is still filling after a start; the cycles between publish the reading as it
// stands. The live feed and the command line's analysis both follow it.
class StandardReadingSchedule {
  public:
    // The analysis starts afresh (a new rate, a restart).
    void Restart() {
        blocksSinceReading_ = 0;
        lastSpan_ = 0;
    }
    // A block was added to the analysis.
    void BlockAdded() { ++blocksSinceReading_; }
    // At a published cycle of `analysis`: whether a new reading is due now.
    bool ReadingDue(const StandardAnalysis& analysis) const {
        const std::int32_t span = analysis.readingBlocks();
        return lastSpan_ < span || blocksSinceReading_ >= span;
    }
    // A reading was made of `analysis` just now.
    void ReadingMade(const StandardAnalysis& analysis);

  private:
    std::int32_t blocksSinceReading_ = 0;  // blocks added since the last reading was made
    std::int32_t lastSpan_ = 0;            // blocks the last reading spanned
};

class StandardReadingsFeed : public BlockListener {
  public:
    // Fed alone: the feed takes each block into an analysis of its own.
    StandardReadingsFeed();
    // Reads from `shared` from the start (see ShareAnalysis). Not owned.
    explicit StandardReadingsFeed(SharedStandardAnalysis& shared);
    ~StandardReadingsFeed() override;
    // Reads its readings from `shared` from now on, which whoever hands out the blocks feeds
    // each block before this feed's BlockProcessed (the conventions move over). Not owned.
    void ShareAnalysis(SharedStandardAnalysis& shared);

    // The view, when given, is told of every published cycle; not owned.
    void SetView(StandardReadingsView* view) { view_ = view; }

    // The number the next block fed gets (the window's count of blocks captured); without
    // it, blocks are numbered on from the last. A block whose number does not follow the
    // last one's (blocks went elsewhere meanwhile) ends the span like a dropout.
    void NumberNextBlock(std::int64_t number) { nextNumber_ = number; }
    void BlockProcessed(const double* block, std::int32_t blockCounter, std::int32_t sampleRate) override;
    // The stream dropped out: the readings whose span holds the gap are not whole.
    void StreamGap() override { blocksSinceGap_ = 0; }
    // The output changed after block `lastBlock` was captured (the generator set anew): no
    // reading whose span begins at or before lastBlock + kOutputDelayBlocks is settled.
    void OutputChanged(std::int64_t lastBlock) { firstClearBlock_ = lastBlock + kOutputDelayBlocks + 1; }
    // The streams start again and their blocks are counted from 1: the output plays from the
    // start of the play ring, which first lets the ring's lead pass.
    void StreamsRestarted() {
        nextNumber_ = 1;
        lastNumber_ = 0;
        blocksSinceGap_ = 0;
        OutputChanged(0);
    }
    // The first block captured wholly after the latest change of the output (0 before any).
    std::int64_t firstClearBlock() const { return firstClearBlock_; }
    // The number of the last block fed (0 before the first).
    std::int64_t lastBlockFed() const { return lastNumber_; }

    // The readings of the last published cycle (NaN before the first); a channel's "settled"
    // is false while the reading's span holds a block from before the output's latest change.
    const ChannelReadings& left() const { return left_; }
    const ChannelReadings& right() const { return right_; }
    bool published() const { return published_; }
    // How many readings have been made: one that waits for a reading made after some moment
    // takes a count greater than the count at that moment (cycles can publish a reading again).
    std::int64_t readingsMade() const { return readingsMade_; }
    // False when the span of the last reading made holds a dropout of the stream: a
    // measurement takes a later one.
    bool lastReadingWhole() const { return lastReadingWhole_; }
    // The blocks the last reading spans, first and last, and when it was made (seconds of the
    // steady clock); 0 before the first.
    std::int64_t firstBlock() const { return firstBlock_; }
    std::int64_t lastBlock() const { return lastBlock_; }
    double madeAtSeconds() const { return madeAtSeconds_; }
    // Whole, wholly after the output's latest change, and both channels steady.
    bool lastReadingSettled() const { return lastReadingWhole_ && left_.settled && right_.settled; }
    // The analysis of the last published cycle (its spectrum too).
    const StandardAnalysis& analysis() const { return analysis_->reading(); }
    // The band, weighting and THD+N reference of the readings from the next cycle on.
    void SetConventions(const ReadingConventions& conventions) {
        analysis_->SetReadingConventions(conventions);
    }

  private:
    std::unique_ptr<SharedStandardAnalysis> own_;  // while fed alone
    SharedStandardAnalysis* analysis_;
    std::int32_t sampleRate_ = 0;  // of the blocks fed
    ChannelReadings left_;
    ChannelReadings right_;
    StandardReadingsView* view_ = nullptr;
    bool published_ = false;
    StandardReadingSchedule schedule_;
    std::int64_t readingsMade_ = 0;
    std::int64_t blocksSinceGap_ = std::int64_t{1} << 40;  // blocks added since the last dropout
    bool lastReadingWhole_ = true;
    std::int64_t nextNumber_ = 1;
    std::int64_t lastNumber_ = 0;
    std::int64_t firstClearBlock_ = 0;
    std::int64_t firstBlock_ = 0;
    std::int64_t lastBlock_ = 0;
    double madeAtSeconds_ = 0.0;
};

}  // namespace qm::engine
