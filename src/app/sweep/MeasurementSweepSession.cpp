/*
 * Runs one of three kinds of measurement at a time: a stepped sweep, a swept sine or a converter
 * figure. Each start stops what runs, builds the new run, claims the instrument, stores run and
 * observer and begins the signal. BlockProcessed and StreamGap then feed the active run until it
 * finishes, and the matching end method releases the instrument and tells the observer. The
 * finished run stays in its pointer, so its results can be read until the next start of that kind.
 */
#include "app/sweep/MeasurementSweepSession.h"

#include <QMetaObject>
#include <QObject>
#include <stdexcept>
#include <utility>

namespace qm::app {

MeasurementSweepSession::MeasurementSweepSession(session::GeneratorSession& generator,
                                                 MeasurementSweepSignalLinks links,
                                                 session::InstrumentArbiter* arbiter)
    : signal_(generator, std::move(links)), arbiter_(arbiter), context_(std::make_unique<QObject>()) {}

// A refused claim becomes an exception, so a start breaks off before it has replaced the last run
// or touched the signal.
void MeasurementSweepSession::Claim(session::InstrumentUser user) {
    if (arbiter_ != nullptr) {
        if (const session::UseAnswer use = arbiter_->Claim(user); !use) {
            throw std::runtime_error(use.reason);
        }
    }
}

void MeasurementSweepSession::Release(session::InstrumentUser user) {
    if (arbiter_ != nullptr) {
        arbiter_->Release(user);
    }
}

MeasurementSweepSession::~MeasurementSweepSession() {
    if (figureRunning_) {
        figureRunning_ = false;
        signal_.EndSweep();  // the engine's output and the generator's signal back; nobody is told
    } else if (sweptRunning_) {
        sweptRunning_ = false;
        signal_.EndSweep();  // the engine's output and the generator's signal back; nobody is told
    } else if (running()) {
        run_->Stop();  // the generator's signal back; nobody is told any more
    }
}

void MeasurementSweepSession::Start(std::vector<measure::SweepPoint> points, std::int32_t sampleRate,
                                    Observer observer, std::optional<generator::ImdTones> imd) {
    Stop();
    // Built before the claim and kept in a local: if planning throws, the instrument is not left
    // claimed and the last run's rows stay readable.
    auto run = std::make_unique<measure::SweepRun>(std::move(points), sampleRate, signal_, imd, shared_);
    Claim(session::InstrumentUser::kMeasurementSweep);
    run->SetConventions(conventions_);
    run_ = std::move(run);
    sampleRate_ = sampleRate;
    observer_ = std::move(observer);
    signal_.BeginSweep();
    run_->Start();
    // A run that is already over after Start would get no block to end it, so it is ended here.
    if (!run_->running()) {
        Ended();
    }
}

void MeasurementSweepSession::StartSwept(const measure::SweptSineSettings& settings, std::int32_t sampleRate,
                                         SweptObserver observer) {
    Stop();
    auto swept = std::make_unique<measure::SweptSineRun>(settings, sampleRate, signal_.sampleFormat());
    Claim(session::InstrumentUser::kSweptSine);
    swept_ = std::move(swept);
    // Posted from the worker thread; taken here only while this run is still the one running.
    swept_->SetAnalysisNotice([this, context = context_.get(), run = swept_.get()] {
        QMetaObject::invokeMethod(
            context, [this, run] { CollectSwept(run); }, Qt::QueuedConnection);
    });
    sampleRate_ = sampleRate;
    sweptObserver_ = std::move(observer);
    sweptRunning_ = true;
    signal_.BeginSweep();
    signal_.PlaySamples(swept_.get());
}

void MeasurementSweepSession::StartFigure(measure::Figure figure, const measure::FigureSettings& settings,
                                          std::int32_t sampleRate, FigureObserver observer) {
    Stop();
    auto run =
        std::make_unique<measure::FigureRun>(figure, settings, sampleRate, signal_.sampleFormat(), shared_);
    Claim(session::InstrumentUser::kConverterFigure);
    figure_ = std::move(run);
    sampleRate_ = sampleRate;
    figureObserver_ = std::move(observer);
    figureRunning_ = true;
    signal_.BeginSweep();
    signal_.PlaySamples(figure_.get());
}

// The two flags are tested first, so running() in the last branch can only mean the stepped run,
// and run_ is not null there. With nothing running, nothing happens and no observer is called.
void MeasurementSweepSession::Stop() {
    if (figureRunning_) {
        FigureEnded(false);
    } else if (sweptRunning_) {
        SweptEnded(false);
    } else if (running()) {
        run_->Stop();
        Ended();
    }
}

void MeasurementSweepSession::BlockProcessed(const double* block, std::int32_t blockCounter,
                                             std::int32_t sampleRate) {
    if (!running()) {
        return;
    }
    // A sweep planned at 48000 Hz that gets a block at 44100 Hz ends as stopped, and the block is
    // not counted or fed.
    if (sampleRate != sampleRate_) {
        Stop();
        return;
    }
    ++blocksFed_;
    if (figureRunning_) {
        figure_->BlockProcessed(block, blockCounter, sampleRate);
        if (figure_->finished()) {
            FigureEnded(figure_->completed());
        }
        return;
    }
    if (sweptRunning_) {
        swept_->BlockProcessed(block, blockCounter, sampleRate);
        if (sweptObserver_.progressed) {
            sweptObserver_.progressed(*swept_);
        }
        if (swept_->finished()) {
            SweptEnded(true);
        }
        return;
    }
    // A block that completes a point adds rows, so a changed count means a new point. The observer
    // hears of the last point before it hears of the end.
    const std::size_t rowsBefore = run_->rows().size();
    run_->OnBlock(block);
    if (run_->rows().size() != rowsBefore && observer_.pointMeasured) {
        observer_.pointMeasured(*run_);
    }
    if (!run_->running()) {
        Ended();
    }
}

// The run decides what a gap means; it is ended here only if the gap finished it. A figure then
// counts as not completed, while a swept sine is reported as completed and carries its error.
void MeasurementSweepSession::StreamGap() {
    if (figureRunning_) {
        figure_->StreamGap();
        if (figure_->finished()) {
            FigureEnded(false);
        }
    } else if (sweptRunning_) {
        swept_->StreamGap();
        if (swept_->finished()) {
            SweptEnded(true);
        }
    } else if (running()) {
        run_->OnGap();
        if (!run_->running()) {
            Ended();
        }
    }
}

void MeasurementSweepSession::CollectSwept(const measure::SweptSineRun* run) {
    // The queued call may arrive after a stop or after another swept sine began. The pointer is
    // only compared, so one to a run that is gone does no harm, and Collect is reached for the
    // current run alone.
    if (sweptRunning_ && swept_.get() == run && swept_->Collect()) {
        SweptEnded(true);
    }
}

// The engine's output plays again from the next block; the observer is told once.
void MeasurementSweepSession::SweptEnded(bool completed) {
    // Cleared first, so that running() is already false when the observer is called and a late
    // queued call finds nothing to collect.
    sweptRunning_ = false;
    Release(session::InstrumentUser::kSweptSine);
    signal_.EndSweep();
    const SweptObserver observer = std::move(sweptObserver_);
    sweptObserver_ = {};
    if (observer.ended) {
        observer.ended(*swept_, completed);
    }
}

// The engine's output plays again from the next block; the observer is told once.
void MeasurementSweepSession::FigureEnded(bool completed) {
    figureRunning_ = false;
    Release(session::InstrumentUser::kConverterFigure);
    signal_.EndSweep();
    // Moved to a local and the member emptied before the call, so this end is the only one the
    // observer hears of.
    const FigureObserver observer = std::move(figureObserver_);
    figureObserver_ = {};
    if (observer.ended) {
        observer.ended(*figure_, completed);
    }
}

// Does not end the signal as the other two do: the stepped run gives the generator its signal back
// itself.
void MeasurementSweepSession::Ended() {
    Release(session::InstrumentUser::kMeasurementSweep);
    // Told once: the callbacks go with the end.
    const Observer observer = std::move(observer_);
    observer_ = {};
    if (observer.ended) {
        observer.ended(*run_);
    }
}

}  // namespace qm::app
