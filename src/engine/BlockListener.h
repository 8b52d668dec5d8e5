#pragma once
// Told of every captured block right after the meter has processed it: the analyses that run
// beside the meter take the same blocks this way. Window's thread.

#include <cstdint>

namespace qm::engine {

class BlockListener {
  public:
    virtual ~BlockListener() = default;
    // `block`: the 4096 interleaved samples the meter analysed, in 16-bit units (a wider
    // format's with their fractions); `blockCounter`: the meter's position in its cycle after
    // the block (0..18; 18 publishes); `sampleRate` in Hz.
    virtual void BlockProcessed(const double* block, std::int32_t blockCounter, std::int32_t sampleRate) = 0;
    // Called right before the BlockProcessed of the first block after the capture or the
    // playback dropped out (frames lost, a hole, an underrun): what was captured before and
    // what comes after are not one continuous stream. A listener that measures across blocks
    // discards or repeats what the gap spoilt.
    virtual void StreamGap() {}
};

}  // namespace qm::engine
