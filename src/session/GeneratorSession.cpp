/*
 * Turns requests into the tone records the generator plays and remembers what was asked. Apply
 * asks the arbiter, has Check look at the request, then sets the bins, level and dither before it
 * starts or stops a signal through Play and Stop. source_ tells which kind of signal plays, and
 * tonesSet_ whether tones_ holds requested tones that "running" alone can start again. The view is
 * optional: without one the memory is empty and the current signal is a default tone.
 */
#include "session/GeneratorSession.h"

#include <algorithm>
#include <cmath>

#include "engine/MeterBinGrid.h"

namespace qm::session {

namespace {

// An empty field means that the refusal concerns the request as a whole, as when another user
// holds the instrument.
GeneratorAnswer Refused(std::string field, std::string problem) {
    GeneratorAnswer answer;
    answer.ok = false;
    answer.field = std::move(field);
    answer.problem = std::move(problem);
    return answer;
}

}  // namespace

// Returns nothing when the frequency can play. The upper limit is excluded: at 44100 Hz, 22049
// passes and 22050 is refused. Infinity and NaN are refused too.
std::optional<std::string> FrequencyProblem(double hz, std::int32_t sampleRate) {
    const double nyquist = sampleRate / 2.0;
    if (std::isfinite(hz) && hz >= kLowestPlayedHz && hz < nyquist) {
        return std::nullopt;
    }
    return "must lie from " + std::to_string(static_cast<int>(kLowestPlayedHz)) + " to below " +
           std::to_string(sampleRate / 2) + " Hz (half the rate of " + std::to_string(sampleRate) + " Hz)";
}

namespace {

// Stops at the first problem and names its place, such as "tones[1].end". Check takes this text
// apart again at the bracket and the dot, so its form must stay.
GeneratorAnswer CheckTones(const std::vector<measure::ToneRequest>& tones, std::int32_t sampleRate,
                           const std::string& path) {
    for (std::size_t i = 0; i < tones.size(); ++i) {
        const measure::ToneRequest& tone = tones[i];
        const std::string at = path + "[" + std::to_string(i) + "].";
        if (const auto problem = FrequencyProblem(tone.startHz, sampleRate)) {
            return Refused(at + "start", *problem);
        }
        // A fixed tone does not use its end frequency, so a bad one is no reason to refuse it.
        if (tone.sweepMs != 0) {
            if (const auto problem = FrequencyProblem(tone.endHz, sampleRate)) {
                return Refused(at + "end", *problem);
            }
        }
    }
    return {};
}

}  // namespace

// The way back from the record that Play fills. It reads startFrequency, not frequency, so a tone
// moved onto a meter bin is still reported as it was asked for.
measure::ToneRequest ToneOf(const generator::ToneRecord& record) {
    measure::ToneRequest tone;
    tone.waveType = record.waveType;
    tone.startHz = record.startFrequency;
    tone.endHz = record.sweepTimeMs != 0 ? record.endFrequency : record.startFrequency;
    tone.sweepMs = record.sweepTimeMs;
    tone.loop = record.looping;
    return tone;
}

GeneratorSession::GeneratorSession(generator::ToneGenerator& generator, InstrumentArbiter& arbiter)
    : generator_(generator), arbiter_(arbiter) {}

// The bins follow from generator_.sampleRate, so that must be set before this is called for a new
// signal. A sweep keeps its start frequency.
double GeneratorSession::PlayedFrequency(double startHz, bool sweeping) const {
    return meterBins_ && !sweeping ? engine::NearestMeterBinFrequency(startHz, generator_.sampleRate)
                                   : startHz;
}

// Changes nothing, so it can be asked before a request is carried out. Tones are looked at first,
// then memory entries, then the signal that "running" alone would start.
GeneratorAnswer GeneratorSession::Check(const measure::GeneratorRequest& request,
                                        std::int32_t sampleRate) const {
    if (request.tones) {
        return CheckTones(*request.tones, sampleRate, "tones");
    }
    if (request.memory) {
        const std::vector<StoredSignal> entries = memory();
        std::vector<measure::ToneRequest> tones;
        for (std::size_t i = 0; i < request.memory->size(); ++i) {
            const std::int32_t entry = (*request.memory)[i];
            const std::string at = "memory[" + std::to_string(i) + "]";
            if (entry < 1 || entry > static_cast<std::int32_t>(entries.size())) {
                return Refused(at, "the signal memory holds " + std::to_string(entries.size()) +
                                       (entries.size() == 1 ? " entry" : " entries"));
            }
            // Looks for the entry among those before it: for 3, 1, 3 the third is found in the
            // first two and refused at "memory[2]".
            if (std::find(request.memory->begin(), request.memory->begin() + static_cast<std::ptrdiff_t>(i),
                          entry) != request.memory->begin() + static_cast<std::ptrdiff_t>(i)) {
                return Refused(at, "entry " + std::to_string(entry) + " is given twice");
            }
            // Entries count from 1, so entry 1 is index 0; the range check above keeps the index
            // inside the list.
            tones.push_back(entries[static_cast<std::size_t>(entry - 1)].tone);
        }
        if (GeneratorAnswer answer = CheckTones(tones, sampleRate, "memory"); !answer) {
            // The entry's own number, as the page lists it.
            const std::size_t open = answer.field.find('[');
            const std::size_t index = std::stoul(answer.field.substr(open + 1));
            // For memory entries 2 and 5, a field "memory[1].end" gives index 1 and so "entry 5's
            // end frequency ...". This must come before the field is cut to "memory[1]", as it
            // reads the part after the dot.
            answer.problem = "entry " + std::to_string((*request.memory)[index]) + "'s " +
                             answer.field.substr(answer.field.find('.') + 1) + " frequency " + answer.problem;
            answer.field = answer.field.substr(0, answer.field.find('.'));
            return answer;
        }
        return {};
    }
    // "running" alone plays what is set.
    if (request.running.value_or(false) && !generator_.generatorRunning && !tonesSet_) {
        const measure::ToneRequest current =
            view_ != nullptr ? view_->CurrentSignal() : measure::ToneRequest{};
        if (const GeneratorAnswer answer = CheckTones({current}, sampleRate, "tones"); !answer) {
            return Refused("running", "the generator page's current signal cannot play: its " +
                                          answer.field.substr(answer.field.find('.') + 1) + " frequency " +
                                          answer.problem);
        }
    }
    return {};
}

GeneratorAnswer GeneratorSession::Apply(const measure::GeneratorRequest& request, std::int32_t sampleRate,
                                        InstrumentUser user) {
    if (const UseAnswer use = arbiter_.Ask(user); !use) {
        GeneratorAnswer answer = Refused("", use.reason);
        answer.holder = use.holder;
        return answer;
    }
    // Checked before the first change, so a refused request leaves the settings and the signal as
    // they were.
    if (GeneratorAnswer answer = Check(request, sampleRate); !answer) {
        return answer;
    }
    // First, so that a tone started now starts on the bins (one playing already moves to them).
    if (request.meterBins) {
        meterBins_ = *request.meterBins;
        MoveFixedTonesToBins();
        if (view_ != nullptr) {
            view_->ShowMeterBins(meterBins_);
        }
    }
    // Before the tones start, so that they play at the new level from their first block.
    if (request.levelDb) {
        // Kept in whole hundredths of a dB: -20.5 becomes -2050, and state() divides by 100 again.
        levelCentiDb_ = static_cast<std::int32_t>(std::lround(*request.levelDb * 100.0));
        if (view_ != nullptr) {
            view_->ShowLevel(levelCentiDb_);
        }
    }
    if (request.dither) {
        dither_ = *request.dither;
        if (view_ != nullptr) {
            view_->ShowDither(dither_);
        }
    }
    const bool wasPlaying = generator_.generatorRunning;
    // Without "running" the generator stays as it was: new tones replace a playing signal at once,
    // or are only remembered while it is stopped.
    const bool play = request.running.value_or(wasPlaying);
    if (request.tones) {
        if (view_ != nullptr) {
            view_->ShowTones(*request.tones, play);
        }
        if (play) {
            Play(*request.tones, sampleRate);
        } else {
            Stop();
        }
        tones_ = *request.tones;
        // Set also when nothing starts, so that a later "running" alone plays these tones.
        tonesSet_ = true;
        source_ = play ? SignalSource::kTones : SignalSource::kNone;
    } else if (request.memory) {
        const std::vector<StoredSignal> entries = memory();
        std::vector<measure::ToneRequest> tones;
        for (const std::int32_t entry : *request.memory) {
            // Check has already refused numbers outside the list, so the index needs no second
            // test.
            tones.push_back(entries[static_cast<std::size_t>(entry - 1)].tone);
        }
        if (view_ != nullptr) {
            view_->ShowMemory(*request.memory, play);
        }
        if (play) {
            Play(tones, sampleRate);
        } else {
            Stop();
        }
        // The remembered tones no longer count: after a stop, "running" alone plays the view's
        // current signal.
        tonesSet_ = false;
        source_ = play ? SignalSource::kMemory : SignalSource::kNone;
    } else if (play != wasPlaying) {
        if (!play) {
            if (view_ != nullptr) {
                view_->ShowStopped();
            }
            // tones_ and tonesSet_ stay, so the same tones can be started again.
            Stop();
        } else {
            const bool ours = tonesSet_;
            const std::vector<measure::ToneRequest> tones =
                ours ? tones_
                     : std::vector{view_ != nullptr ? view_->CurrentSignal() : measure::ToneRequest{}};
            if (view_ != nullptr) {
                view_->ShowTones(tones, true);
            }
            Play(tones, sampleRate);
            tonesSet_ = ours;
            source_ = ours ? SignalSource::kTones : SignalSource::kCurrent;
        }
    }
    ChangedOutput();
    return {};
}

// A playing fixed tone moves at the next block, its waveform going on from where it is; the
// two-tone pairs and a measurement's own tones keep their frequencies.
void GeneratorSession::MoveFixedTonesToBins() {
    if (!generator_.generatorRunning || source_ == SignalSource::kTwoTone || measuring_) {
        return;
    }
    for (std::int32_t i = 0; i < std::min(generator_.toneCount, generator::kMaxPlayingTones); ++i) {
        generator::ToneRecord& r = generator_.tones[static_cast<std::size_t>(i)];
        if (!r.sweeping) {
            // Worked out from startFrequency each time, so switching the bins off brings back the
            // frequency that was asked for.
            r.frequency = PlayedFrequency(r.startFrequency, false);
        }
    }
}

void GeneratorSession::Play(const std::vector<measure::ToneRequest>& tones, std::int32_t sampleRate,
                            bool onBins) {
    // Off while the records are rewritten and on again as the last step, once the tones are
    // prepared.
    generator_.generatorRunning = false;
    // source_ still names the signal played before; Apply sets the new one after this returns.
    if (source_ == SignalSource::kTwoTone) {
        ResetRelativeAmplitudes();
    }
    generator_.sampleRate = sampleRate;
    // Tones beyond what the generator can play are left out.
    const std::size_t count = std::min<std::size_t>(tones.size(), generator::kMaxPlayingTones);
    bool anySweeping = false;
    for (std::size_t i = 0; i < count; ++i) {
        const measure::ToneRequest& tone = tones[i];
        generator::ToneRecord& r = generator_.tones[i];
        r = generator::ToneRecord{};
        r.waveType = tone.waveType;
        r.startFrequency = tone.startHz;
        r.sweepTimeMs = tone.sweepMs;
        r.sweeping = tone.sweepMs != 0;
        r.endFrequency = r.sweeping ? tone.endHz : tone.startHz;
        r.looping = tone.loop;
        // The change in Hz per millisecond: from 1000 to 3000 Hz in 500 ms gives 4. A fixed tone
        // has a time of 0 and must not reach the division.
        r.sweepStep = r.sweeping ? (r.endFrequency - r.startFrequency) / r.sweepTimeMs : 0.0;
        r.sweepFrequency = r.startFrequency;
        r.frequency = onBins ? PlayedFrequency(r.startFrequency, r.sweeping) : r.startFrequency;
        anySweeping = anySweeping || r.sweeping;
    }
    generator_.toneCount = static_cast<std::int32_t>(count);
    generator_.HiTimer1.SetEnabled(anySweeping);
    generator_.PrepareTones();
    generator_.generatorRunning = true;
}

void GeneratorSession::Stop() {
    generator_.generatorRunning = false;
    generator_.HiTimer1.SetEnabled(false);
    // Must be tested before source_ is set to kNone below, or the pair's ratio would stay in the
    // table.
    if (source_ == SignalSource::kTwoTone) {
        ResetRelativeAmplitudes();
    }
    source_ = SignalSource::kNone;
}

// A pair leaves its tones' ratio in the table; every other signal plays at the fixed amplitude.
void GeneratorSession::ResetRelativeAmplitudes() {
    for (generator::ToneRecord& record : generator_.tones) {
        record.relativeAmplitude = 1.0;
    }
}

GeneratorState GeneratorSession::state() const {
    GeneratorState state;
    // Requested tones are given back as asked, also while stopped; the generator's records may
    // hold fewer of them.
    if (tonesSet_ && (source_ == SignalSource::kTones || source_ == SignalSource::kNone)) {
        state.tones = tones_;
    } else if (source_ == SignalSource::kMemory || source_ == SignalSource::kTwoTone) {
        // The signals that play, as the generator holds them.
        for (std::int32_t i = 0; i < std::min(generator_.toneCount, generator::kMaxPlayingTones); ++i) {
            state.tones.push_back(ToneOf(generator_.tones[static_cast<std::size_t>(i)]));
        }
    } else {
        state.tones.push_back(view_ != nullptr ? view_->CurrentSignal() : measure::ToneRequest{});
    }
    state.levelDb = levelCentiDb_ / 100.0;
    state.dither = dither_;
    state.meterBins = meterBins_;
    state.running = generator_.generatorRunning;
    return state;
}

std::vector<StoredSignal> GeneratorSession::memory() const {
    return view_ != nullptr ? view_->MemoryEntries() : std::vector<StoredSignal>{};
}

GeneratorAnswer GeneratorSession::ClearMemory(InstrumentUser user) {
    if (const UseAnswer use = arbiter_.Ask(user); !use) {
        GeneratorAnswer answer = Refused("", use.reason);
        answer.holder = use.holder;
        return answer;
    }
    // Refused before the view is touched, so the entries that are playing stay in the list.
    if (source_ == SignalSource::kMemory && generator_.generatorRunning) {
        return Refused("", "the signal memory plays now: stop it first");
    }
    if (view_ != nullptr) {
        view_->ClearMemory();
    }
    return {};
}

}  // namespace qm::session
