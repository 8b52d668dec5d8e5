/*
 * Adds each block to the analysis; the block that ends a cycle also has the held blocks analysed
 * and both channels' readings handed to the view, if one is set.
 */
#include "engine/StandardReadingsFeed.h"

#include "engine/MeterEngine.h"

namespace qm::engine {

void StandardReadingsFeed::BlockProcessed(const double* block, std::int32_t blockCounter,
                                          std::int32_t sampleRate) {
    // SetSampleRate forgets the blocks held, so it runs only on a change.
    if (sampleRate > 0 && sampleRate != analysis_.sampleRate()) {
        analysis_.SetSampleRate(sampleRate);
    }
    analysis_.AddBlock(block);
    if (blockCounter != kCycleBlocks - 1) {
        return;
    }
    analysis_.Analyse();  // the latest reading's span: this cycle's 19 blocks at 48000 Hz
    published_ = true;
    if (view_ != nullptr) {
        view_->ShowStandardReadings(analysis_.left(), analysis_.right());
    }
}

}  // namespace qm::engine
