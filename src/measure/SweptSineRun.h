#pragma once
// One swept-sine measurement in the live path: while installed in the capture handler it
// plays the sweep, rounded once to the stream's format with TPDF dither of that format's LSB,
// then silence, in place of the engine's
// output (PlaySource), and keeps every captured block (BlockListener), handing each block on
// to the listener it stands in for. Once the capture holds the play ring's delay, the sweep
// and its silent tail, it deconvolves what it holds; when the response has come back later
// than that allows, it waits for more, up to kWaitSeconds. A dropout of the stream while it
// runs ends it with an error. Plain C++; window thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/SampleFormat.h"
#include "engine/BlockListener.h"
#include "engine/PlaySource.h"
#include "measure/SweptSine.h"

namespace qm::measure {

class SweptSineRun : public engine::BlockListener, public engine::PlaySource {
  public:
    static constexpr double kWaitSeconds = 3.0;
    // Blocks between writing a block into the play ring and capturing it, at least.
    static constexpr std::int32_t kRingBlocks = 8;

    // Makes the sweep (throws SweepSettingsError) for a stream of `format`; `next` may be null.
    SweptSineRun(const SweptSineSettings& settings, std::int32_t sampleRate, SampleFormat format,
                 engine::BlockListener* next);

    void BlockProcessed(const double* block, std::int32_t blockCounter, std::int32_t sampleRate) override;
    void FillPlayBlock(double* outBlock) override;
    // The capture or the playback dropped out: the sweep that came back is not the one played,
    // and the run ends with an error, measuring nothing.
    void StreamGap() override;

    bool finished() const { return finished_; }
    // 0 to 1 of the frames expected.
    double progress() const;
    // Once finished: the response, or null with error() saying why.
    const SweptSineResponse* response() const { return response_ ? &*response_ : nullptr; }
    const std::string& error() const { return error_; }
    const ExponentialSweep& sweep() const { return sweep_; }
    engine::BlockListener* next() const { return next_; }
    // Seconds of capture the run needs at least, and at most.
    double expectedSeconds() const;
    double limitSeconds() const;
    // Ends the run now: what is held is analysed.
    void Finish();

  private:
    void Analyse(bool last);

    ExponentialSweep sweep_;
    SampleFormat format_;  // the streams'
    engine::BlockListener* next_;
    std::vector<double> played_;    // interleaved, the sweep and its tail, 16-bit units
    std::vector<double> captured_;  // interleaved, in 16-bit units
    std::int64_t playedFrames_ = 0;
    std::int64_t capturedFrames_ = 0;
    std::int64_t expectedFrames_;
    std::int64_t limitFrames_;
    std::int32_t blocksSinceTry_ = 0;
    bool tried_ = false;
    bool finished_ = false;
    std::optional<SweptSineResponse> response_;
    std::string error_;
};

}  // namespace qm::measure
