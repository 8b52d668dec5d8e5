/*
 * Feeds each captured block to both slots, so they hold the same samples, and computes an analysis
 * only when a request finds none to reuse. A slot's result is current while its analysedAt equals
 * blocksAdded_ and its analysedBlocks equals the clamped count.
 */
#include "engine/SharedStandardAnalysis.h"

#include <algorithm>

namespace qm::engine {

void SharedStandardAnalysis::AddBlock(const double* block, std::int32_t sampleRate) {
    for (Slot& slot : slots_) {
        // SetSampleRate drops the blocks held, so it runs only on a real change; a rate of 0 or
        // less keeps the present one.
        if (sampleRate > 0 && sampleRate != slot.analysis.sampleRate()) {
            slot.analysis.SetSampleRate(sampleRate);
        }
        slot.analysis.AddBlock(block);
        slot.analysedAt = -1;
    }
    ++blocksAdded_;
}

void SharedStandardAnalysis::SetSampleRate(std::int32_t sampleRate) {
    for (Slot& slot : slots_) {
        slot.analysis.SetSampleRate(sampleRate);
        slot.analysedAt = -1;
    }
}

void SharedStandardAnalysis::Reset() {
    for (Slot& slot : slots_) {
        slot.analysis.Reset();
        // blocksAdded_ does not move here, so without the -1 a result from before the reset would
        // still pass as current.
        slot.analysedAt = -1;
    }
}

void SharedStandardAnalysis::SetReadingConventions(const ReadingConventions& conventions) {
    Slot& slot = slots_[kReading];
    slot.analysis.SetConventions(conventions);
    slot.analysedAt = -1;
}

std::int32_t SharedStandardAnalysis::Count(std::int32_t blocks) const {
    // With readingBlocks() 19 and 5 blocks held, requests for 12 and 30 both give 5 and so share
    // one result; a negative request gives 0.
    return std::clamp(std::min(blocks, readingBlocks()), 0, blocksHeld());
}

const StandardAnalysis& SharedStandardAnalysis::AnalyseIn(Slot& slot, std::int32_t count) {
    if (slot.analysedAt != blocksAdded_ || slot.analysedBlocks != count) {
        slot.analysis.Analyse(count);
        ++analysesRun_;
        slot.analysedAt = blocksAdded_;
        slot.analysedBlocks = count;
    }
    return slot.analysis;
}

const StandardAnalysis& SharedStandardAnalysis::AnalyseReading(std::int32_t blocks) {
    return AnalyseIn(slots_[kReading], Count(blocks));
}

const StandardAnalysis& SharedStandardAnalysis::Analysed(std::int32_t blocks,
                                                         const ReadingConventions& conventions) {
    const std::int32_t count = Count(blocks);
    const Slot& reading = slots_[kReading];
    if (reading.analysedAt == blocksAdded_ && reading.analysedBlocks == count &&
        reading.analysis.conventions() == conventions) {
        return reading.analysis;
    }
    Slot& other = slots_[kOther];
    // Conventions are replaced only when they differ, so repeated requests under the same ones
    // keep the slot's result.
    if (!(other.analysis.conventions() == conventions)) {
        other.analysis.SetConventions(conventions);
        other.analysedAt = -1;
    }
    return AnalyseIn(other, count);
}

const StandardAnalysis& SharedStandardAnalysis::Spectrum(std::int32_t blocks) {
    const std::int32_t count = Count(blocks);
    for (const Slot& slot : slots_) {
        if (slot.analysedAt == blocksAdded_ && slot.analysedBlocks == count) {
            return slot.analysis;
        }
    }
    // Running in the other slot leaves what reading() returns untouched.
    return AnalyseIn(slots_[kOther], count);
}

}  // namespace qm::engine
