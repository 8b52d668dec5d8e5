#pragma once
// Feeds the standard analysis the meter's blocks in the live path and publishes its
// readings with each of the meter's published cycles (its block 18); a new reading is made
// once the span of the last one has passed (every cycle at 48000 Hz and below). A change of
// sample rate starts the analysis afresh. Window's thread; allocates nothing per block.

#include <cstdint>

#include "engine/BlockListener.h"
#include "engine/StandardAnalysis.h"
#include "engine/StandardReadingsView.h"

namespace qm::engine {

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
    // The view, when given, is told of every published cycle; not owned.
    void SetView(StandardReadingsView* view) { view_ = view; }

    void BlockProcessed(const double* block, std::int32_t blockCounter, std::int32_t sampleRate) override;
    // The stream dropped out: the readings whose span holds the gap are not whole.
    void StreamGap() override { blocksSinceGap_ = 0; }

    // The readings of the last published cycle (NaN before the first).
    const ChannelReadings& left() const { return analysis_.left(); }
    const ChannelReadings& right() const { return analysis_.right(); }
    bool published() const { return published_; }
    // How many readings have been made: one that waits for a reading made after some moment
    // takes a count greater than the count at that moment (cycles can publish a reading again).
    std::int64_t readingsMade() const { return readingsMade_; }
    // False when the span of the last reading made holds a dropout of the stream: a
    // measurement takes a later one.
    bool lastReadingWhole() const { return lastReadingWhole_; }
    // The analysis of the last published cycle (its spectrum too).
    const StandardAnalysis& analysis() const { return analysis_; }

  private:
    StandardAnalysis analysis_;
    StandardReadingsView* view_ = nullptr;
    bool published_ = false;
    StandardReadingSchedule schedule_;
    std::int64_t readingsMade_ = 0;
    std::int64_t blocksSinceGap_ = std::int64_t{1} << 40;  // blocks added since the last dropout
    bool lastReadingWhole_ = true;
};

}  // namespace qm::engine
