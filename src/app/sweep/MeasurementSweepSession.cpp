#include "app/sweep/MeasurementSweepSession.h"

#include <utility>

namespace qm::app {

MeasurementSweepSession::MeasurementSweepSession(generator::ToneGenerator& generator,
                                                 MeasurementSweepSignalLinks links)
    : signal_(generator, std::move(links)) {}

MeasurementSweepSession::~MeasurementSweepSession() {
    if (running()) {
        run_->Stop();  // the generator's signal back; nobody is told any more
    }
}

void MeasurementSweepSession::Start(std::vector<measure::SweepPoint> points, std::int32_t sampleRate,
                                    Observer observer) {
    Stop();
    auto run = std::make_unique<measure::SweepRun>(std::move(points), sampleRate, signal_);
    run_ = std::move(run);
    sampleRate_ = sampleRate;
    observer_ = std::move(observer);
    signal_.BeginSweep();
    run_->Start();
    if (!run_->running()) {
        Ended();
    }
}

void MeasurementSweepSession::Stop() {
    if (running()) {
        run_->Stop();
        Ended();
    }
}

void MeasurementSweepSession::BlockProcessed(const double* block, std::int32_t /*blockCounter*/,
                                             std::int32_t sampleRate) {
    if (!running()) {
        return;
    }
    if (sampleRate != sampleRate_) {
        Stop();
        return;
    }
    ++blocksFed_;
    const std::size_t rowsBefore = run_->rows().size();
    run_->OnBlock(block);
    if (run_->rows().size() != rowsBefore && observer_.pointMeasured) {
        observer_.pointMeasured(*run_);
    }
    if (!run_->running()) {
        Ended();
    }
}

void MeasurementSweepSession::Ended() {
    // Told once: the callbacks go with the end.
    const Observer observer = std::move(observer_);
    observer_ = {};
    if (observer.ended) {
        observer.ended(*run_);
    }
}

}  // namespace qm::app
