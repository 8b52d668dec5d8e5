#pragma once
// One swept-sine measurement in the live path (a PlayCaptureRun): it plays the sweep block by
// block as it goes out, rounded once to the stream's format with TPDF dither of that format's
// LSB, then silence, and keeps every captured block, handing each on to the listener it stands
// in for. Once the capture holds the play ring's delay, the sweep and its silent tail, it
// deconvolves what it holds on a worker thread of its own and reads the rows there; when the
// response has come back later than that allows, it waits for more, up to kWaitSeconds. The
// calls below are the driving thread's (the window's); only the worker's end notice comes from
// the worker. Each block also takes an analysis the worker has finished (as Collect does). A
// dropout of the stream while it runs ends it with an error, measuring nothing: the sweep that
// came back is not the one played. The capture is kept in floats: every stream format's
// samples are floats exactly.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/OutputDither.h"
#include "common/SampleFormat.h"
#include "engine/BlockListener.h"
#include "engine/PlayCaptureRun.h"
#include "measure/SweepRun.h"
#include "measure/SweptSine.h"

namespace qm::measure {

class SweptSineRun : public engine::PlayCaptureRun<float> {
  public:
    // Makes the sweep (throws SweepSettingsError) for a stream of `format`.
    SweptSineRun(const SweptSineSettings& settings, std::int32_t sampleRate, SampleFormat format);
    // Waits for an analysis under way.
    ~SweptSineRun() override;

    // Called on the worker thread each time it has finished an analysis, for the driving
    // thread to Collect it (a queued call): set before the first block.
    void SetAnalysisNotice(std::function<void()> notice) { notice_ = std::move(notice); }
    // Takes an analysis the worker has finished, if any, without waiting; true when the run
    // finished by it.
    bool Collect();
    // Waits for the analyses under way (a try and the last one after it) and takes them.
    void WaitForAnalysis();

    // Once finished: the response, or null with error() saying why; and its rows, read from
    // it on the worker.
    const SweptSineResponse* response() const { return response_ ? &*response_ : nullptr; }
    const std::vector<ResponsePoint>& denseRows() const { return denseRows_; }
    const std::vector<SweepRow>& steppedRows() const { return steppedRows_; }
    const std::string& error() const { return error_; }
    const ExponentialSweep& sweep() const { return sweep_; }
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
    // The sweep is made before the base learns its length.
    SweptSineRun(ExponentialSweep sweep, SampleFormat format);

    void PlayBlock(std::int64_t firstFrame, double* outBlock) override;
    void BeforeBlock() override { Collect(); }
    bool AnalysisBusy() const override { return worker_.joinable(); }
    void TryAnalysis() override { StartAnalysis(false); }
    void LastAnalysis() override { StartAnalysis(true); }
    void RateChanged() override;
    void Gap() override;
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
