#include "app/sweep/MeasurementSweepSignal.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "generator/ImdSignal.h"

namespace qm::app {

MeasurementSweepSignal::MeasurementSweepSignal(generator::ToneGenerator& generator,
                                               MeasurementSweepSignalLinks links)
    : generator_(generator), links_(std::move(links)) {}

void MeasurementSweepSignal::BeginSweep() {
    if (active_) {
        return;
    }
    active_ = true;
    tones_ = generator_.tones;
    toneCount_ = generator_.toneCount;
    running_ = generator_.generatorRunning;
    timer_ = generator_.HiTimer1;
    muted_ = links_.muted();
    links_.setMuted(true);  // the meter's own output would come back as part of the measurement
    links_.setControlsEnabled(false);
}

void MeasurementSweepSignal::PlayTone(const measure::SweepPoint& point) {
    if (links_.outputChanged) {
        links_.outputChanged();
    }
    generator_.generatorRunning = false;
    generator_.HiTimer1.SetEnabled(false);
    generator::ToneRecord& r = generator_.tones[0];
    r = generator::ToneRecord{};
    r.waveType = generator::kSine;
    r.frequency = r.startFrequency = r.endFrequency = r.sweepFrequency = point.frequencyHz;
    generator_.toneCount = 1;
    generator_.PrepareTones();
    generator_.generatorRunning = true;
    SetLevel(point);
}

void MeasurementSweepSignal::PlayPair(const measure::SweepPoint& point, const generator::ImdTones& tones) {
    if (links_.outputChanged) {
        links_.outputChanged();
    }
    generator_.generatorRunning = false;
    generator_.HiTimer1.SetEnabled(false);
    generator::SetImdTones(generator_, tones);
    generator_.PrepareTones();
    generator_.generatorRunning = true;
    SetLevel(point);
}

void MeasurementSweepSignal::SetLevel(const measure::SweepPoint& point) {
    if (audio::PlayBuffer* dsb = links_.playBuffer(); dsb != nullptr) {
        const double belowMaximum = std::min(0.0, point.levelDbfs - measure::kMaxToneDbfs);  // dB
        dsb->SetVolume(static_cast<std::int32_t>(std::lround(belowMaximum * 100.0)));
    }
}

void MeasurementSweepSignal::PlaySamples(engine::PlaySource* source) {
    if (links_.outputChanged) {
        links_.outputChanged();
    }
    generator_.generatorRunning = false;
    generator_.HiTimer1.SetEnabled(false);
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
    if (links_.outputChanged) {
        links_.outputChanged();
    }
    active_ = false;
    if (links_.setPlaySource) {
        links_.setPlaySource(nullptr);
    }
    generator_.generatorRunning = false;
    generator_.tones = tones_;
    generator_.toneCount = toneCount_;
    generator_.HiTimer1 = timer_;
    generator_.generatorRunning = running_;
    links_.restoreVolume();
    links_.setMuted(muted_);
    links_.setControlsEnabled(true);
}

}  // namespace qm::app
