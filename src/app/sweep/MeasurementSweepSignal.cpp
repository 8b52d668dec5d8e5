/*
 * Plays an automatic measurement's points through the window's generator or a given source.
 * BeginSweep must come first, since EndSweep puts back the state it kept and does nothing without
 * it. For tones, the generator sets the frequency while the play buffer's volume sets the level.
 */
#include "app/sweep/MeasurementSweepSignal.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qm::app {

MeasurementSweepSignal::MeasurementSweepSignal(session::GeneratorSession& generator,
                                               MeasurementSweepSignalLinks links)
    : generator_(generator), links_(std::move(links)) {}

void MeasurementSweepSignal::BeginSweep() {
    if (active_) {
        return;
    }
    active_ = true;
    kept_ = generator_.Keep();
    // Read before muting, or EndSweep would restore the sweep's own mute.
    muted_ = links_.muted();
    links_.setMuted(true);  // the meter's own output would come back as part of the measurement
    links_.setControlsEnabled(false);
}

void MeasurementSweepSignal::PlayTone(const measure::SweepPoint& point) {
    generator_.PlayMeasurementTone(point.frequencyHz);
    SetLevel(point);
}

void MeasurementSweepSignal::PlayPair(const measure::SweepPoint& point, const generator::ImdTones& tones) {
    generator_.PlayMeasurementPair(tones);
    SetLevel(point);
}

void MeasurementSweepSignal::SetLevel(const measure::SweepPoint& point) {
    if (audio::PlayBuffer* dsb = links_.playBuffer(); dsb != nullptr) {
        // A point 12 dB below the maximum gives -12.0 and a volume of -1200; one above the maximum
        // is held at 0.
        const double belowMaximum = std::min(0.0, point.levelDbfs - measure::kMaxToneDbfs);  // dB
        dsb->SetVolume(static_cast<std::int32_t>(std::lround(belowMaximum * 100.0)));
    }
}

void MeasurementSweepSignal::PlaySamples(engine::PlaySource* source) {
    generator_.SilenceForMeasurement();
    if (audio::PlayBuffer* dsb = links_.playBuffer(); dsb != nullptr) {
        dsb->SetVolume(0);
    }
    if (links_.setPlaySource) {
        links_.setPlaySource(source);
    }
}

void MeasurementSweepSignal::EndSweep() {
    if (!active_) {
        return;
    }
    // Cleared first, so that a further call returns early and leaves the restored state alone.
    active_ = false;
    if (links_.setPlaySource) {
        links_.setPlaySource(nullptr);
    }
    generator_.Restore(kept_);
    links_.restoreVolume();
    links_.setMuted(muted_);
    links_.setControlsEnabled(true);
}

}  // namespace qm::app
