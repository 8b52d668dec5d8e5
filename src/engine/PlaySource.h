#pragma once
// Supplies the block to play in place of the engine's output: the capture handler asks it
// right before it writes the output block into the play ring. The sound-path check plays its
// known sequence this way, sample for sample: the meter output, the generator's tones, the
// limiter and the dither all sit in the engine's output path, which the sequence passes by.
// The block is in 16-bit units and is played as it stands: the play buffer applies its volume
// and rounds each sample once to the stream's format, undithered, so a value already on the
// format's grid plays unchanged at full volume. Window's thread.

#include <cstdint>

namespace qm::engine {

// Blocks between writing a block into the play ring and capturing it, at least: the ring plays
// about seven blocks behind, and the capture ends one block after the play.
inline constexpr std::int32_t kPlayRingBlocks = 8;

class PlaySource {
  public:
    virtual ~PlaySource() = default;
    // Overwrites all 4096 interleaved samples of the block about to be played.
    virtual void FillPlayBlock(double* outBlock) = 0;
};

}  // namespace qm::engine
