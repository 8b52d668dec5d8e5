#pragma once
// One swept-sine measurement in the live path: while installed in the capture handler it
// plays the sweep block by block as it goes out, rounded once to the stream's format with TPDF
// dither of that format's LSB, then silence, in place of the engine's output (PlaySource), and
// keeps every captured block (BlockListener), handing each block on to the listener it stands
// in for. Once the capture holds the play ring's delay, the sweep and its silent tail, it
// deconvolves what it holds on a worker thread of its own and reads the rows there; when the
// response has come back later than that allows, it waits for more, up to kWaitSeconds. The
// calls below are the driving thread's (the window's); only the worker's end notice comes from
// the worker. A dropout of the stream while it runs ends it with an error.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/OutputDither.h"
#include "common/SampleFormat.h"
#include "engine/BlockListener.h"
#include "engine/PlaySource.h"
#include "measure/SweepRun.h"
#include "measure/SweptSine.h"

namespace qm::measure {

class SweptSineRun : public engine::BlockListener, public engine::PlaySource {
  public:
    static constexpr double kWaitSeconds = 3.0;
    // Blocks between writing a block into the play ring and capturing it, at least.
    static constexpr std::int32_t kRingBlocks = 8;

    // Makes the sweep (throws SweepSettingsError) for a stream of `format`.
    SweptSineRun(const SweptSineSettings& settings, std::int32_t sampleRate, SampleFormat format);
    // Waits for an analysis under way.
    ~SweptSineRun() override;
    SweptSineRun(const SweptSineRun&) = delete;
    SweptSineRun& operator=(const SweptSineRun&) = delete;

    // Also takes an analysis the worker has finished (as Collect does).
    void BlockProcessed(const double* block, std::int32_t blockCounter, std::int32_t sampleRate) override;
    void FillPlayBlock(double* outBlock) override;
    // The capture or the playback dropped out: the sweep that came back is not the one played,
    // and the run ends with an error, measuring nothing.
    void StreamGap() override;

    // Called on the worker thread each time it has finished an analysis, for the driving
    // thread to Collect it (a queued call): set before the first block.
    void SetAnalysisNotice(std::function<void()> notice) { notice_ = std::move(notice); }
    // Takes an analysis the worker has finished, if any, without waiting; true when the run
    // finished by it.
    bool Collect();
    // Waits for the analyses under way (a try and the last one after it) and takes them.
    void WaitForAnalysis();

    bool finished() const { return finished_; }
    // 0 to 1 of the frames expected.
    double progress() const;
    // Once finished: the response, or null with error() saying why; and its rows, read from
    // it on the worker.
    const SweptSineResponse* response() const { return response_ ? &*response_ : nullptr; }
    const std::vector<ResponsePoint>& denseRows() const { return denseRows_; }
    const std::vector<SweepRow>& steppedRows() const { return steppedRows_; }
    const std::string& error() const { return error_; }
    const ExponentialSweep& sweep() const { return sweep_; }
    // Seconds of capture the run needs at least, and at most.
    double expectedSeconds() const;
    double limitSeconds() const;
    // Ends the run now: what is held is analysed, on the calling thread once the worker is
    // done.
    void Finish();

  private:
    // What one analysis hands back.
    struct Outcome {
        std::optional<SweptSineResponse> response;
        std::vector<ResponsePoint> denseRows;
        std::vector<SweepRow> steppedRows;
        std::string error;
        bool noReturn = false;  // SweptSineError: the sweep is not (yet) in the capture
    };
    void StartAnalysis(bool last);
    Outcome Analyse(std::int64_t frames) const;
    void Take(Outcome outcome, bool last);
    // Joins the finished worker, takes its outcome and starts the last analysis when it waits.
    void TakeWorkers();
    // The played sweep's value of frame k, in 16-bit units, the dither going on from `dither`.
    double PlayedValue(std::int64_t k, OutputDither& dither) const;

    ExponentialSweep sweep_;
    SampleFormat format_;  // the streams'
    OutputDither dither_;  // the playing sweep's, one value a frame
    std::int64_t playedFrames_ = 0;
    // Interleaved, in 16-bit units (every stream format's samples are floats exactly), room
    // for limitFrames_ and a block from the start; pages are taken as the capture fills them.
    std::unique_ptr<float[]> captured_;
    std::int64_t capturedFrames_ = 0;
    std::int64_t expectedFrames_;
    std::int64_t limitFrames_;
    std::int32_t blocksSinceTry_ = 0;
    bool tried_ = false;
    bool finished_ = false;
    std::optional<SweptSineResponse> response_;
    std::vector<ResponsePoint> denseRows_;
    std::vector<SweepRow> steppedRows_;
    std::string error_;

    // The analysis under way: its thread, whether it was the last try, and its outcome once
    // `done` is set.
    std::thread worker_;
    bool workerLast_ = false;
    bool lastWanted_ = false;  // the capture is all in while a try runs: the last one follows
    std::atomic<bool> done_{false};
    Outcome outcome_;
    std::function<void()> notice_;
};

}  // namespace qm::measure
