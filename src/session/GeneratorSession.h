#pragma once
// The function generator as the instrument's clients drive it: one request type (the tones
// with their exact frequencies, a sweep of each, the entries of the signal memory to play, the
// level, the dither, "On the Meter's Bins", whether it plays), one answer that says what plays
// or exactly why not (the field and its range at the devices' rate, or who holds the
// instrument), and the state that the remote interface and the plans report. The session
// alone writes the window's tone table, so that what plays is what was asked (1000.4 Hz plays
// 1000.4 Hz even where the page's slider shows 1000): the person's edits on the generator page
// come as checked requests too, and a measurement keeps the generator and puts it back whole.
// The generator page, the menu and the play buffer show and carry out the rest through a
// GeneratorView. Every change of what plays, whoever made it, is told to the readings, so that
// a reading counts as settled only when its whole span came after the change. Plain C++;
// window thread.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "generator/ImdSignal.h"
#include "generator/ToneGenerator.h"
#include "requests/GeneratorRequest.h"
#include "session/InstrumentArbiter.h"

namespace qm::session {

// The lowest frequency the generator page plays, Hz. The highest lies below half the rate.
inline constexpr double kLowestPlayedHz = 20.0;

// One entry of the signal memory as it is stored.
struct StoredSignal {
    measure::ToneRequest tone;
    bool selected = false;
};

// What the generator page shows, and what the window carries out for the session: the
// controls, the lamps and captions, the level slider with the play buffer's volume, the menu's
// dither, the stored signals.
class GeneratorView {
  public:
    virtual ~GeneratorView() = default;
    // Stops whatever the page itself plays, then shows `tones` (the first on the current
    // signal's controls, as near as they go) as playing or not; while `playing` the
    // page's Stop Current stops them.
    virtual void ShowTones(const std::vector<measure::ToneRequest>& tones, bool playing) = 0;
    // Stops whatever the page itself plays, selects `entries` (from 1) and shows them playing
    // or not.
    virtual void ShowMemory(const std::vector<std::int32_t>& entries, bool playing) = 0;
    // The two-tone test signal `tones` plays: the page's two-tone button stops it.
    virtual void ShowTwoTone(const generator::ImdTones& tones) = 0;
    // What plays has stopped: the page's captions and lamps say so.
    virtual void ShowStopped() = 0;
    // Hundredths of a dB, as the level slider holds it; the play buffer follows.
    virtual void ShowLevel(std::int32_t centiDb) = 0;
    virtual void ShowDither(bool on) = 0;
    virtual void ShowMeterBins(bool on) = 0;
    // The current signal as the page's controls set it (whole hertz, as the sliders hold).
    virtual measure::ToneRequest CurrentSignal() const = 0;
    virtual std::vector<StoredSignal> MemoryEntries() const = 0;
    virtual void ClearMemory() = 0;
};

// Where the tones that play came from.
enum class SignalSource { kNone, kCurrent, kMemory, kTones, kTwoTone };

// The answer to a request: it plays (or stops) as asked, or nothing changed and `error` says
// why: "tones[0].start: must lie from 20 to below 16000 Hz (half the rate of 32000 Hz)".
struct GeneratorAnswer {
    bool ok = true;
    std::string field;                     // "tones[0].start"; empty when the whole request is refused
    std::string problem;                   // "must lie from 20 to below 16000 Hz (half the rate of 32000 Hz)"
    std::optional<InstrumentUser> holder;  // set when another user holds the instrument
    std::string error() const { return field.empty() ? problem : field + ": " + problem; }
    explicit operator bool() const { return ok; }
};

// What is set and whether it plays, as reported.
struct GeneratorState {
    std::vector<measure::ToneRequest> tones;
    double levelDb = 0.0;  // dB below the generator's maximum
    // The level a single sine plays at, dB re a full-scale sine: the sweeps' dBFS.
    double levelDbfs() const;
    bool dither = false;
    bool meterBins = false;
    bool running = false;
};

// Which control of the page's current signal the person changed.
enum class SignalEdit { kType, kStart, kEnd, kSweepTime, kLoop };

// The whole generator as a measurement found it, for the measurement to put back.
struct KeptGenerator {
    std::array<generator::ToneRecord, generator::kToneSlots> table{};
    std::int32_t toneCount = 0;
    bool running = false;
    generator::SweptToneTimer timer;
    SignalSource source = SignalSource::kNone;
    std::vector<measure::ToneRequest> tones;
    bool tonesSet = false;
};

class GeneratorSession {
  public:
    GeneratorSession(generator::ToneGenerator& generator, InstrumentArbiter& arbiter);

    // The page (or nothing: requests then change only the tone table).
    void SetView(GeneratorView* view) { view_ = view; }
    // Told whenever what plays changes (a request, a person's edit, a measurement's signal),
    // so that no reading whose span began before the change came back counts as settled.
    void SetOutputChanged(std::function<void()> changed) { outputChanged_ = std::move(changed); }

    // Checks `request` at `sampleRate` and for `user`, then carries it out: the meter's bins,
    // the level and the dither first, then the tones (a new signal starts from its
    // beginning; a change of "running" alone starts or stops what is set). Parts left out stay.
    GeneratorAnswer Apply(const measure::GeneratorRequest& request, std::int32_t sampleRate,
                          InstrumentUser user);
    // The reason `request` cannot play at `sampleRate`, without changing anything.
    GeneratorAnswer Check(const measure::GeneratorRequest& request, std::int32_t sampleRate) const;

    GeneratorState state() const;
    SignalSource source() const { return source_; }
    std::vector<StoredSignal> memory() const;
    // Empties the signal memory; refused while it plays, or while another user holds the
    // instrument.
    GeneratorAnswer ClearMemory(InstrumentUser user);

    // The page's own buttons and controls, each checked like a request and shown through the
    // view. Start Current: `tone` as the controls hold it plays from its beginning, reported as
    // the page's current signal.
    GeneratorAnswer PlayCurrentSignal(const measure::ToneRequest& tone, std::int32_t sampleRate,
                                      InstrumentUser user);
    // Start Two-Tone: the pair plays at its own frequencies (never moved to the meter's bins).
    GeneratorAnswer PlayTwoTone(const generator::ImdTones& tones, std::int32_t sampleRate,
                                InstrumentUser user);
    // One control of the current signal changed to what `tone` holds. While the page's
    // current signal (or a request's tones shown on it) plays, the first tone follows at the
    // next block, its waveform going on from where it is; a frequency it cannot play is
    // refused and the tone plays on as it was. Otherwise only the state's report follows.
    GeneratorAnswer EditCurrentSignal(const measure::ToneRequest& tone, SignalEdit edit,
                                      std::int32_t sampleRate, InstrumentUser user);
    // The sweep timer stops (the streams stop or start again from their beginning): a
    // sweeping tone holds its frequency until it is played anew.
    void StopSweepTimer() { generator_.HiTimer1.SetEnabled(false); }
    // The devices' rate: at a new one, the fixed tones that play move to its meter's bins.
    void SetSampleRate(std::int32_t sampleRate);
    // Whether the page's current signal plays now (started from the page or by a request).
    bool currentSignalPlays() const;

    // Start-up: the level, the dither and the meter's bins as stored (nothing plays yet).
    void NoteLevel(std::int32_t centiDb) { levelCentiDb_ = centiDb; }
    void NoteDither(bool on) { dither_ = on; }
    // The person checked or cleared Setup > Dither Output (a request's dither is set already):
    // the output changed.
    void DitherToggled(bool on) {
        if (dither_ != on) {
            dither_ = on;
            ChangedOutput();
        }
    }
    void NoteMeterBins(bool on) { meterBins_ = on; }
    std::int32_t levelCentiDb() const { return levelCentiDb_; }
    bool meterBins() const { return meterBins_; }

    // A measurement's own signal (a sweep's points, a calibration tone), played as asked and
    // shown nowhere; the measurement holds the instrument meanwhile and puts back what it
    // kept when it ends. Each change is an output change.
    KeptGenerator Keep() const;
    void Restore(const KeptGenerator& kept);
    // One fixed sine at exactly `hz` (never on the meter's bins).
    void PlayMeasurementTone(double hz);
    void PlayMeasurementPair(const generator::ImdTones& tones);
    // The generator silent while something else plays in its place.
    void SilenceForMeasurement();

    // The frequency a tone of `startHz` plays at: on the meter's bins when they are chosen and
    // the tone does not sweep.
    double PlayedFrequency(double startHz, bool sweeping) const;

  private:
    // Writes `tones` to the table and starts them from their beginning; fixed tones on the
    // meter's bins when they are chosen and `onBins`.
    void Play(const std::vector<measure::ToneRequest>& tones, std::int32_t sampleRate, bool onBins = true);
    void Stop();
    void StartPair(const generator::ImdTones& tones);
    void MoveFixedTonesToBins();
    void ResetRelativeAmplitudes();
    void ChangedOutput() const {
        if (outputChanged_) {
            outputChanged_();
        }
    }

    generator::ToneGenerator& generator_;
    InstrumentArbiter& arbiter_;
    GeneratorView* view_ = nullptr;
    std::function<void()> outputChanged_;
    SignalSource source_ = SignalSource::kNone;
    std::vector<measure::ToneRequest> tones_;  // the tones a request set
    bool tonesSet_ = false;                    // they are what is set (the page not edited since)
    std::int32_t levelCentiDb_ = 0;
    bool dither_ = false;
    bool meterBins_ = false;
    std::int32_t sampleRate_ = 44100;  // the rate of the last tones played
    bool measuring_ = false;           // a measurement's own signal plays, until its Restore
};

// Why a tone of `hz` cannot play at `sampleRate` ("must lie from 20 to below 24000 Hz (half
// the rate of 48000 Hz)"), or nothing: the range is from kLowestPlayedHz up to, not including,
// half the rate (as --generate takes them).
std::optional<std::string> FrequencyProblem(double hz, std::int32_t sampleRate);

// A tone's fields as its request writes them.
measure::ToneRequest ToneOf(const generator::ToneRecord& record);

}  // namespace qm::session
