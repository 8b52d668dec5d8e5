// The generator session's parts beyond the requests: the page's own buttons and controls, and
// the signals a measurement plays in the generator's place.
#include <algorithm>

#include "measure/SweepPlan.h"
#include "session/GeneratorSession.h"

namespace qm::session {

namespace {

GeneratorAnswer Refusal(std::string field, std::string problem, std::optional<InstrumentUser> holder = {}) {
    GeneratorAnswer answer;
    answer.ok = false;
    answer.field = std::move(field);
    answer.problem = std::move(problem);
    answer.holder = holder;
    return answer;
}

}  // namespace

// levelDb counts from the generator's maximum, so adding that maximum's own dBFS gives the level
// re a full-scale sine.
double GeneratorState::levelDbfs() const {
    return levelDb + measure::kMaxToneDbfs;
}

// A memory entry or a two-tone pair gives false even while it runs, so the page's controls then
// leave the tone table alone.
bool GeneratorSession::currentSignalPlays() const {
    return generator_.generatorRunning &&
           (source_ == SignalSource::kCurrent || source_ == SignalSource::kTones);
}

void GeneratorSession::SetSampleRate(std::int32_t sampleRate) {
    if (sampleRate == generator_.sampleRate) {
        return;
    }
    generator_.sampleRate = sampleRate;
    MoveFixedTonesToBins();  // the grid is the rate's
}

GeneratorAnswer GeneratorSession::PlayCurrentSignal(const measure::ToneRequest& tone, std::int32_t sampleRate,
                                                    InstrumentUser user) {
    if (const UseAnswer use = arbiter_.Ask(user); !use) {
        return Refusal("", use.reason, use.holder);
    }
    // Wrapped in a request, the tone goes through the same Check as any other request.
    measure::GeneratorRequest request;
    request.tones = std::vector{tone};
    if (GeneratorAnswer answer = Check(request, sampleRate); !answer) {
        return answer;
    }
    // ShowTones stops whatever the page itself plays, so it comes before Play starts the new tone.
    if (view_ != nullptr) {
        view_->ShowTones(*request.tones, true);
    }
    Play(*request.tones, sampleRate);
    tonesSet_ = false;
    source_ = SignalSource::kCurrent;
    ChangedOutput();
    return {};
}

GeneratorAnswer GeneratorSession::PlayTwoTone(const generator::ImdTones& tones, std::int32_t sampleRate,
                                              InstrumentUser user) {
    if (const UseAnswer use = arbiter_.Ask(user); !use) {
        return Refusal("", use.reason, use.holder);
    }
    // Both tones must pass before anything changes: at 32000 Hz a pair of 15000 and 16000 Hz is
    // refused whole, since 16000 is not below half the rate.
    for (const double hz : {tones.f1Hz, tones.f2Hz}) {
        if (const auto problem = FrequencyProblem(hz, sampleRate)) {
            return Refusal("two-tone", "a tone of the pair " + *problem);
        }
    }
    if (view_ != nullptr) {
        view_->ShowTwoTone(tones);
    }
    generator_.sampleRate = sampleRate;
    StartPair(tones);
    tonesSet_ = false;
    source_ = SignalSource::kTwoTone;
    ChangedOutput();
    return {};
}

// The generator stands still while the table is filled, and running is set last, once the pair is
// prepared. The sweep timer goes off because neither tone sweeps. source_ and tonesSet_ are left
// to the caller.
void GeneratorSession::StartPair(const generator::ImdTones& tones) {
    generator_.generatorRunning = false;
    generator_.HiTimer1.SetEnabled(false);
    generator::SetImdTones(generator_, tones);
    generator_.PrepareTones();
    generator_.generatorRunning = true;
}

GeneratorAnswer GeneratorSession::EditCurrentSignal(const measure::ToneRequest& tone, SignalEdit edit,
                                                    std::int32_t sampleRate, InstrumentUser user) {
    // The tone table stays as it is here, so neither the range nor the holder is checked.
    if (!currentSignalPlays()) {
        tonesSet_ = false;  // the state reports the page's current signal from now on
        return {};
    }
    if (const UseAnswer use = arbiter_.Ask(user); !use) {
        return Refusal("", use.reason, use.holder);
    }
    // The end frequency matters only to a sweep. An end changed on a fixed tone is stored
    // unchecked, and setting a sweep time later checks it then.
    const bool endPlays = tone.sweepMs != 0 && (edit == SignalEdit::kEnd || edit == SignalEdit::kSweepTime);
    if (edit == SignalEdit::kStart) {
        if (const auto problem = FrequencyProblem(tone.startHz, sampleRate)) {
            return Refusal("tones[0].start", *problem);
        }
    } else if (endPlays) {
        if (const auto problem = FrequencyProblem(tone.endHz, sampleRate)) {
            return Refusal("tones[0].end", *problem);
        }
    }
    generator::ToneRecord& r = generator_.tones[0];
    // The step is in hertz per millisecond: 1000 to 3000 Hz in 2000 ms gives 1, and the reverse
    // sweep gives -1. The test of sweepTimeMs avoids a division by zero.
    const auto recomputeStep = [&r] {
        if (r.sweeping && r.sweepTimeMs != 0) {
            r.sweepStep = (r.endFrequency - r.startFrequency) / r.sweepTimeMs;
        }
    };
    switch (edit) {
        case SignalEdit::kType:
            r.waveType = tone.waveType;
            break;
        case SignalEdit::kStart:
            r.startFrequency = tone.startHz;
            r.sweepFrequency = tone.startHz;
            recomputeStep();
            if (generator_.toneCount == 1) {
                r.frequency = PlayedFrequency(tone.startHz, r.sweeping);
            }
            break;
        case SignalEdit::kEnd:
            r.endFrequency = tone.endHz;
            recomputeStep();
            break;
        case SignalEdit::kSweepTime:
            r.sweepTimeMs = tone.sweepMs;
            r.sweeping = tone.sweepMs != 0;
            // A tone that was fixed may hold an older end frequency, so the one just checked is
            // taken before the step is computed.
            if (r.sweeping) {
                r.endFrequency = tone.endHz;
            }
            recomputeStep();
            // The sweep timer runs while any tone that plays sweeps.
            generator_.HiTimer1.SetEnabled(std::any_of(
                generator_.tones.begin(),
                generator_.tones.begin() + std::min(generator_.toneCount, generator::kMaxPlayingTones),
                [](const generator::ToneRecord& t) { return t.sweeping; }));
            break;
        case SignalEdit::kLoop:
            r.looping = tone.loop;
            break;
    }
    // A request's tones become the page's own with the first edit.
    tonesSet_ = false;
    source_ = SignalSource::kCurrent;
    ChangedOutput();
    return {};
}

// The copies are by value, so a measurement may overwrite the table freely. The level, the dither,
// the meter's bins and the rate are not among them.
KeptGenerator GeneratorSession::Keep() const {
    KeptGenerator kept;
    kept.table = generator_.tones;
    kept.toneCount = generator_.toneCount;
    kept.running = generator_.generatorRunning;
    kept.timer = generator_.HiTimer1;
    kept.source = source_;
    kept.tones = tones_;
    kept.tonesSet = tonesSet_;
    return kept;
}

void GeneratorSession::Restore(const KeptGenerator& kept) {
    ChangedOutput();
    // Running goes off first and comes back last, so the table, the count and the timer are
    // replaced while the generator is stopped.
    generator_.generatorRunning = false;
    generator_.tones = kept.table;
    generator_.toneCount = kept.toneCount;
    generator_.HiTimer1 = kept.timer;
    source_ = kept.source;
    measuring_ = false;
    tones_ = kept.tones;
    tonesSet_ = kept.tonesSet;
    generator_.generatorRunning = kept.running;
}

void GeneratorSession::PlayMeasurementTone(double hz) {
    ChangedOutput();
    measuring_ = true;
    measure::ToneRequest sine;
    sine.startHz = sine.endHz = hz;
    // The last argument keeps the sine off the meter's bins, so 1000.4 Hz stays 1000.4 Hz. The
    // frequency's range is not checked here.
    Play({sine}, generator_.sampleRate, false);
}

void GeneratorSession::PlayMeasurementPair(const generator::ImdTones& tones) {
    ChangedOutput();
    measuring_ = true;
    StartPair(tones);
}

// The tone table and its count stay; only the running flag and the sweep timer go off.
void GeneratorSession::SilenceForMeasurement() {
    ChangedOutput();
    measuring_ = true;
    generator_.generatorRunning = false;
    generator_.HiTimer1.SetEnabled(false);
}

}  // namespace qm::session
