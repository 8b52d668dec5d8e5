#pragma once
// What an automatic measurement plays through in the window: the window's own generator,
// through the instrument session. A sweep keeps the session's generator (what plays and
// what is set), the meter's mute box and the play volume, mutes the meter's own output, plays
// its points as one sine at the point's level, and puts everything back exactly as it was
// when it ends or is stopped; the session tells the readings of each change of the output.
// Window thread only.

#include <cstdint>
#include <functional>

#include "audio/SoundSystem.h"
#include "common/SampleFormat.h"
#include "engine/PlaySource.h"
#include "measure/SweepRun.h"
#include "session/GeneratorSession.h"

namespace qm::app {

// What the signal reaches in the window beyond the generator.
struct MeasurementSweepSignalLinks {
    std::function<audio::PlayBuffer*()> playBuffer;  // null while no device is open
    std::function<void()> restoreVolume;             // the level slider's volume on the play buffer
    std::function<bool()> muted;                     // the meter page's chkMuteOutput
    std::function<void(bool)> setMuted;
    // false while a sweep plays: the controls that would change what it plays are disabled.
    std::function<void(bool)> setControlsEnabled;
    // What plays in place of the engine's output (null: the engine's output again).
    std::function<void(engine::PlaySource*)> setPlaySource;
    // The streams' sample format, which a played source rounds to (16-bit when unset).
    std::function<SampleFormat()> sampleFormat;
};

class MeasurementSweepSignal : public measure::SweepSignal {
  public:
    MeasurementSweepSignal(session::GeneratorSession& generator, MeasurementSweepSignalLinks links);

    // Keeps the current signal and mutes the meter's output; called before the first point.
    void BeginSweep();
    // One sine on both channels at the point's frequency; the play volume sets its level
    // (hundredths of a dB below the generator's maximum for one tone).
    void PlayTone(const measure::SweepPoint& point) override;
    void PlayPair(const measure::SweepPoint& point, const generator::ImdTones& tones) override;
    // Plays `source` in place of the engine's output, at the play buffer's full volume (the
    // source's samples carry their level), the generator stopped.
    void PlaySamples(engine::PlaySource* source);
    // Restores what BeginSweep kept and the engine's output; nothing when no sweep is active.
    void EndSweep() override;
    bool active() const { return active_; }
    SampleFormat sampleFormat() const {
        return links_.sampleFormat ? links_.sampleFormat() : SampleFormat::kInt16;
    }

  private:
    void SetLevel(const measure::SweepPoint& point);

    session::GeneratorSession& generator_;
    MeasurementSweepSignalLinks links_;
    bool active_ = false;
    session::KeptGenerator kept_;
    bool muted_ = false;
};

}  // namespace qm::app
