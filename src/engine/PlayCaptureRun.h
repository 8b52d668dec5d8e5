#pragma once
// One play-and-capture run in the live path: while installed in the capture handler it plays a
// prepared signal block by block in place of the engine's output (PlaySource) and keeps every
// captured block as it came, in 16-bit units (BlockListener), one subscriber of the block bus
// beside the meter's other analyses, which go on as before. The capture
// is expected to hold the signal once the play ring's delay, the signal and its tail have come
// back; from then on the run tries its analysis every few blocks, and once nothing usable has
// come within kWaitSeconds more it makes its last try. A change of the sample rate ends it.
// The limit counts frames captured; when blocks stop coming at all, the one who installed the
// run ends it on its own clock, from limitSeconds().
//
// A run derives from this class: it plays its signal (PlayBlock), analyses what is held
// (TryAnalysis, LastAnalysis) and says what a dropout of the stream does (Gap) and what a
// change of the rate leaves (RateChanged). The capture is allocated once, at construction, for
// the longest run; its pages are taken as the capture fills them, and a block allocates
// nothing. `Sample` is the type the capture is kept in: double, or float where every stream
// format's samples are floats exactly and the run is long. Window's thread.

#include <cstdint>
#include <memory>

#include "engine/BlockListener.h"
#include "engine/PlaySource.h"

namespace qm::engine {

template <typename Sample>
class PlayCaptureRun : public BlockListener, public PlaySource {
  public:
    static constexpr double kWaitSeconds = 3.0;
    static constexpr std::int32_t kRingBlocks = kPlayRingBlocks;

    PlayCaptureRun(const PlayCaptureRun&) = delete;
    PlayCaptureRun& operator=(const PlayCaptureRun&) = delete;

    // The one entry point of a captured block.
    void BlockProcessed(const double* block, std::int32_t blockCounter, std::int32_t sampleRate) final;
    void FillPlayBlock(double* outBlock) final;
    void StreamGap() final;

    bool finished() const { return finished_; }
    // 0 to 1: how far the run has come (of the frames it expects to need).
    double progress() const;
    std::int32_t sampleRate() const { return sampleRate_; }
    // Seconds of capture the run needs when the response comes back in time, and at most.
    double expectedSeconds() const;
    double limitSeconds() const;

  protected:
    // How often the analysis is tried once the capture should hold the signal: every
    // `everyBlocks` blocks, the first try at once or after `everyBlocks` blocks.
    struct TryCadence {
        std::int32_t everyBlocks = 1;
        bool firstAtOnce = true;
    };

    // `signalFrames`: the signal and its tail.
    PlayCaptureRun(std::int32_t sampleRate, std::int64_t signalFrames, TryCadence cadence);
    ~PlayCaptureRun() override = default;

    // Ends the run: no further block is kept or analysed.
    void End() { finished_ = true; }
    // Plays the signal again from its start and drops what was captured.
    void Restart();

    const Sample* captured() const { return captured_.get(); }
    std::int64_t capturedFrames() const { return capturedFrames_; }
    std::int64_t expectedFrames() const { return expectedFrames_; }
    std::int64_t limitFrames() const { return limitFrames_; }

  private:
    // Fills one block of 2048 interleaved frames of the signal from frame `firstFrame` on.
    virtual void PlayBlock(std::int64_t firstFrame, double* outBlock) = 0;
    // Before each block while the run goes on: a chance to take work finished elsewhere.
    virtual void BeforeBlock() {}
    // Whether an analysis is still under way, so that no try starts.
    virtual bool AnalysisBusy() const { return false; }
    // A try on what is held; the run calls End() when it succeeded.
    virtual void TryAnalysis() = 0;
    // The capture has reached its limit: the last analysis, which ends the run (now or later).
    virtual void LastAnalysis() = 0;
    // The streams now run at another rate: what the run leaves as its outcome; it ends.
    virtual void RateChanged() = 0;
    // The capture or the playback dropped out while the run goes on.
    virtual void Gap() = 0;

    std::int32_t sampleRate_;
    TryCadence cadence_;
    std::unique_ptr<Sample[]> captured_;  // interleaved, room for limitFrames_ and a block
    std::int64_t capturedFrames_ = 0;
    std::int64_t playedFrames_ = 0;
    std::int64_t expectedFrames_;  // ring delay, signal and tail
    std::int64_t limitFrames_;     // and the wait
    std::int32_t blocksSinceTry_ = 0;
    bool tried_;
    bool finished_ = false;
};

extern template class PlayCaptureRun<double>;
extern template class PlayCaptureRun<float>;

}  // namespace qm::engine
