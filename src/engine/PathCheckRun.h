#pragma once
// One run of the sound-path check in the live path: while installed in the capture handler it
// plays the PathSequence in place of the engine's output (PlaySource) and keeps every captured
// block (BlockListener), handing each block on to the listener it stands in for, so that the
// meter's other analyses go on as before. Once the capture holds the sequence, or nothing has
// come back within 3 s beyond the play ring's delay and the sequence's length, it analyses what
// it holds and is finished.
//
// The capture is kept as it came, in 16-bit units, so that the analysis sees a wider stream's
// low bits. It is allocated once, at construction, for the longest run (about 1M frames,
// 16 MB, at 192000 Hz); a block allocates nothing until the analysis runs. Window's thread.

#include <cstdint>
#include <vector>

#include "engine/BlockListener.h"
#include "engine/PathCheck.h"
#include "engine/PathSequence.h"
#include "engine/PlaySource.h"

namespace qm::engine {

class PathCheckRun : public BlockListener, public PlaySource {
  public:
    static constexpr double kWaitSeconds = 3.0;
    // Blocks between writing a block into the play ring and capturing it, at least: the ring
    // plays about seven blocks behind, and the capture ends one block after the play.
    static constexpr std::int32_t kRingBlocks = 8;

    // `format`: the stream's sample format, which the sequence's grid follows. Throws
    // std::invalid_argument for a rate the sequence does not support.
    PathCheckRun(std::int32_t sampleRate, SampleFormat format);

    void BlockProcessed(const double* block, std::int32_t blockCounter, std::int32_t sampleRate) override;
    void FillPlayBlock(double* outBlock) override;
    // The capture or the playback dropped out: the sequence is played again from its start and
    // what came before is dropped; after kGapRestarts restarts the run ends, its findings saying
    // so (droppedOut).
    void StreamGap() override;
    static constexpr int kGapRestarts = 3;

    bool finished() const { return finished_; }
    // 0 to 1: how far the run has come (of the frames it expects to need).
    double progress() const;
    // Valid once finished; status kNoSignal when nothing came back in time (or the rate changed).
    const PathFindings& findings() const { return findings_; }
    const PathSequence& sequence() const { return sequence_; }
    // Ends the run now: what is held is analysed once more.
    void Finish();

  private:
    PathSequence sequence_;
    std::vector<double> captured_;  // interleaved, 16-bit units, reserved for the longest run
    std::int64_t capturedFrames_ = 0;
    std::int64_t playedFrames_ = 0;
    std::int64_t expectedFrames_;  // ring delay and sequence
    std::int64_t limitFrames_;     // and the wait
    std::int32_t blocksSinceTry_ = 0;
    int restarts_ = 0;
    bool finished_ = false;
    PathFindings findings_;
};

}  // namespace qm::engine
