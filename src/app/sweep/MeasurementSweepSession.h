#pragma once
// The window's automatic measurement: at most one sweep at a time, a stepped one played
// through the window's generator or a swept sine played in place of the engine's output,
// fed every captured block after the meter has processed it, so that the meter's own
// readings keep running underneath; a swept sine's analysis is done on the run's worker and
// handed back by a queued call. The sweep window and the
// command-line sweeps start it and are told of each measured point and of the end. Window
// thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/sweep/MeasurementSweepSignal.h"
#include "engine/BlockListener.h"
#include "engine/ReadingConventions.h"
#include "engine/SharedStandardAnalysis.h"
#include "measure/FigureRun.h"
#include "measure/SweepRun.h"
#include "measure/SweptSineRun.h"
#include "session/InstrumentArbiter.h"

class QObject;

namespace qm::app {

class MeasurementSweepSession : public engine::BlockListener {
  public:
    struct Observer {
        std::function<void(const measure::SweepRun& run)> pointMeasured;  // two more rows
        std::function<void(const measure::SweepRun& run)> ended;          // completed or stopped
    };

    // A swept sine's progress after each block, and its end: completed (a response or the
    // error why there is none) or stopped.
    struct SweptObserver {
        std::function<void(const measure::SweptSineRun& run)> progressed;
        std::function<void(const measure::SweptSineRun& run, bool completed)> ended;
    };

    // A converter figure's end: completed (its readings) or not (its error, or stopped).
    struct FigureObserver {
        std::function<void(const measure::FigureRun& run, bool completed)> ended;
    };

    // While a sweep runs it holds the instrument in `arbiter` (none: nobody is asked).
    MeasurementSweepSession(session::GeneratorSession& generator, MeasurementSweepSignalLinks links,
                            session::InstrumentArbiter* arbiter = nullptr);
    ~MeasurementSweepSession() override;

    // Stops a running sweep, then plays the first of `points` (not empty), planned for
    // `sampleRate` Hz. Throws std::runtime_error when the analysis cannot be planned, or with
    // the holder's name when another user holds the instrument.
    // With `imd`, every point plays that pair and is measured by the intermodulation readings.
    void Start(std::vector<measure::SweepPoint> points, std::int32_t sampleRate, Observer observer,
               std::optional<generator::ImdTones> imd = std::nullopt);
    // Stops a running sweep, then plays the swept sine of `settings` at `sampleRate` Hz, rounded
    // to the streams' sample format (the signal links'). Throws
    // measure::SweepSettingsError for settings that make no sweep at that rate.
    void StartSwept(const measure::SweptSineSettings& settings, std::int32_t sampleRate,
                    SweptObserver observer);
    // The standard readings' conventions of the stepped sweeps started from now on.
    void SetConventions(const engine::ReadingConventions& conventions) { conventions_ = conventions; }
    // The stepped sweeps and the figures read this analysis of the captured stream, which
    // whoever hands out the blocks feeds before BlockProcessed (null: each run its own). Not
    // owned.
    void ShareAnalysis(engine::SharedStandardAnalysis* shared) { shared_ = shared; }

    // Stops a running sweep, then measures the converter figure, its signal played in place of
    // the engine's output in the streams' sample format. Throws std::invalid_argument for
    // settings that make no run, std::runtime_error when the analysis cannot be planned.
    void StartFigure(measure::Figure figure, const measure::FigureSettings& settings, std::int32_t sampleRate,
                     FigureObserver observer);
    // Ends the running sweep (the generator's signal comes back); the rows so far stay.
    void Stop();
    bool running() const { return (run_ && run_->running()) || sweptRunning_ || figureRunning_; }
    // The last sweep started, running or ended; null before the first.
    const measure::SweepRun* run() const { return run_.get(); }
    // The last swept sine started, running or ended; null before the first.
    const measure::SweptSineRun* sweptRun() const { return swept_.get(); }
    bool figureRunning() const { return figureRunning_; }
    // The last figure started, running or ended; null before the first.
    const measure::FigureRun* figureRun() const { return figure_.get(); }
    // Blocks handed to running sweeps so far.
    std::int64_t blocksFed() const { return blocksFed_; }

    // A block of another sample rate than the sweep's ends it: its points no longer fit.
    void BlockProcessed(const double* block, std::int32_t blockCounter, std::int32_t sampleRate) override;
    // A dropout of the stream: the swept sine ends with its error, the stepped sweep repeats
    // its point.
    void StreamGap() override;

  private:
    void Claim(session::InstrumentUser user);
    void Release(session::InstrumentUser user);
    void Ended();
    void SweptEnded(bool completed);
    void FigureEnded(bool completed);
    // The swept sine's analysis, done on its worker, taken on the window's thread.
    void CollectSwept(const measure::SweptSineRun* run);

    MeasurementSweepSignal signal_;
    session::InstrumentArbiter* arbiter_ = nullptr;
    std::unique_ptr<measure::SweepRun> run_;
    std::int32_t sampleRate_ = 0;  // Hz, the running sweep's
    std::int64_t blocksFed_ = 0;
    Observer observer_;
    // The queued calls' receiver in the window's thread; outlives swept_, whose worker posts
    // to it.
    std::unique_ptr<QObject> context_;
    engine::ReadingConventions conventions_;
    engine::SharedStandardAnalysis* shared_ = nullptr;
    std::unique_ptr<measure::SweptSineRun> swept_;
    bool sweptRunning_ = false;
    SweptObserver sweptObserver_;
    std::unique_ptr<measure::FigureRun> figure_;
    bool figureRunning_ = false;
    FigureObserver figureObserver_;
};

}  // namespace qm::app
