#pragma once
// The standard analysis of the captured stream as one product of each block, shared by all who
// read it (the standard readings, a measurement sweep, the spectrum and scope window): each
// captured block is taken once, and an analysis of the latest blocks is computed on its first
// request after a block and handed to every later request of that block with the same span and
// conventions. A reader that holds fewer blocks (it started later, or afresh) asks for that
// many: the analysis of the latest N blocks does not depend on what came before them, so it
// reads what an analysis fed only those blocks would read.
//
// Two analyses are kept: the published reading's (its conventions set by SetReadingConventions;
// what it holds changes only when a reading is made) and one for every other span or
// conventions asked, so that a sweep's shorter span never replaces the reading the window, the
// headless line and the remote answers read after it.
//
// Plain C++; window's thread (or the command line's); allocates nothing per block.

#include <array>
#include <cstdint>

#include "engine/ReadingConventions.h"
#include "engine/StandardAnalysis.h"

namespace qm::engine {

class SharedStandardAnalysis {
  public:
    // One captured block (4096 interleaved samples in 16-bit units) at `sampleRate` Hz; a new
    // rate forgets the blocks held first.
    void AddBlock(const double* block, std::int32_t sampleRate);
    // The rate of the blocks that follow; forgets the blocks held. Throws as
    // StandardAnalysis::SetSampleRate does.
    void SetSampleRate(std::int32_t sampleRate);
    // Forgets the blocks held.
    void Reset();

    // The conventions of the published reading (the blocks held are kept).
    void SetReadingConventions(const ReadingConventions& conventions);
    // The published reading's analysis: its conventions and band at once, its readings and
    // spectrum those of the last AnalyseReading.
    const StandardAnalysis& reading() const { return slots_[kReading].analysis; }
    // A reading of the latest min(blocks, readingBlocks(), blocksHeld()) blocks under the
    // reading's conventions, into reading().
    const StandardAnalysis& AnalyseReading(std::int32_t blocks = StandardAnalysis::kHeldBlocks);
    // The analysis of the latest min(blocks, readingBlocks(), blocksHeld()) blocks under
    // `conventions`: the reading's when it is of that span and conventions at this block,
    // otherwise the other one (computed now unless this block has it already). Valid until the
    // next AddBlock, Reset or request of another span or conventions.
    const StandardAnalysis& Analysed(std::int32_t blocks, const ReadingConventions& conventions);
    // An analysis whose spectrum is that of the latest min(blocks, readingBlocks(), blocksHeld())
    // blocks: the spectrum does not depend on the conventions, so whichever of the two holds
    // that span at this block is handed out; only when neither does is the other one analysed
    // now (under the conventions it has). Valid as Analysed's.
    const StandardAnalysis& Spectrum(std::int32_t blocks);

    std::int32_t sampleRate() const { return reading().sampleRate(); }
    std::int32_t readingBlocks() const { return reading().readingBlocks(); }
    std::int32_t blocksHeld() const { return reading().blocksHeld(); }
    // Blocks taken, and analyses computed: at most one per block for each span and
    // conventions asked.
    std::int64_t blocksAdded() const { return blocksAdded_; }
    std::int64_t analysesRun() const { return analysesRun_; }

  private:
    static constexpr std::size_t kReading = 0;
    static constexpr std::size_t kOther = 1;
    struct Slot {
        StandardAnalysis analysis;
        std::int64_t analysedAt = -1;  // blocksAdded_ at its last analysis (-1: none since)
        std::int32_t analysedBlocks = 0;
    };

    std::int32_t Count(std::int32_t blocks) const;
    const StandardAnalysis& AnalyseIn(Slot& slot, std::int32_t count);

    std::array<Slot, 2> slots_;
    std::int64_t blocksAdded_ = 0;
    std::int64_t analysesRun_ = 0;
};

}  // namespace qm::engine
