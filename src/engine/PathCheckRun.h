#pragma once
// One run of the sound-path check in the live path (a PlayCaptureRun): it plays the
// PathSequence and keeps every captured block, handing each on to the listener it stands in
// for. Once the capture holds the sequence, or nothing has come back within 3 s beyond the play
// ring's delay and the sequence's length, it analyses what it holds and is finished.
//
// The capture is kept as it came, in 16-bit units, so that the analysis sees a wider stream's
// low bits. It is allocated once, at construction, for the longest run (about 1M frames,
// 16 MB, at 192000 Hz). Window's thread.

#include <cstdint>

#include "engine/BlockListener.h"
#include "engine/PathCheck.h"
#include "engine/PathSequence.h"
#include "engine/PlayCaptureRun.h"

namespace qm::engine {

class PathCheckRun : public PlayCaptureRun<double> {
  public:
    // `format`: the stream's sample format, which the sequence's grid follows. Throws
    // std::invalid_argument for a rate the sequence does not support.
    PathCheckRun(std::int32_t sampleRate, SampleFormat format);

    // The capture or the playback dropped out: the sequence is played again from its start and
    // what came before is dropped; after kGapRestarts restarts the run ends, its findings saying
    // so (droppedOut).
    static constexpr int kGapRestarts = 3;

    // Valid once finished; status kNoSignal when nothing came back in time (or the rate changed).
    const PathFindings& findings() const { return findings_; }
    const PathSequence& sequence() const { return sequence_; }
    // Ends the run now: what is held is analysed once more.
    void Finish();

  private:
    // The sequence is built before the base learns its length.
    explicit PathCheckRun(PathSequence sequence);

    void PlayBlock(std::int64_t firstFrame, double* outBlock) override;
    void TryAnalysis() override;
    void LastAnalysis() override { Finish(); }
    void RateChanged() override;
    void Gap() override;

    PathSequence sequence_;
    int restarts_ = 0;
    PathFindings findings_;
};

}  // namespace qm::engine
