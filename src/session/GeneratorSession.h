#pragma once
// The function generator as the instrument's clients drive it: one request type (the tones
// with their exact frequencies, a sweep of each, the entries of the signal memory to play, the
// level, the dither, "On the Meter's Bins", whether it plays), one answer that says what plays
// or exactly why not (the field and its range at the devices' rate, or who holds the
// instrument), and the state that the remote interface and the plans report. The session
// writes the tone table itself, so that what plays is what was asked (1000.4 Hz plays 1000.4 Hz
// even where the page's slider shows 1000); the generator page, the menu and the play buffer
// show and carry out the rest through a GeneratorView. Plain C++; window thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
    double levelDb = 0.0;
    bool dither = false;
    bool meterBins = false;
    bool running = false;
};

class GeneratorSession {
  public:
    GeneratorSession(generator::ToneGenerator& generator, InstrumentArbiter& arbiter);

    // The page (or nothing: requests then change only the tone table).
    void SetView(GeneratorView* view) { view_ = view; }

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

    // What the window's own controls did, so that the state reports it: the person started
    // `source` or stopped the generator, edited the current signal, moved the level, the
    // dither or the meter's bins.
    void NotePlaying(SignalSource source);
    void NoteStopped();
    void NoteCurrentSignalEdited() { tonesSet_ = false; }
    void NoteLevel(std::int32_t centiDb) { levelCentiDb_ = centiDb; }
    void NoteDither(bool on) { dither_ = on; }
    void NoteMeterBins(bool on) { meterBins_ = on; }

    // The frequency a tone of `startHz` plays at: on the meter's bins when they are chosen and
    // the tone does not sweep.
    double PlayedFrequency(double startHz, bool sweeping) const;

  private:
    void Play(const std::vector<measure::ToneRequest>& tones, std::int32_t sampleRate);
    void Stop();

    generator::ToneGenerator& generator_;
    InstrumentArbiter& arbiter_;
    GeneratorView* view_ = nullptr;
    SignalSource source_ = SignalSource::kNone;
    std::vector<measure::ToneRequest> tones_;  // the tones a request set
    bool tonesSet_ = false;                    // they are what is set (the page not edited since)
    std::int32_t levelCentiDb_ = 0;
    bool dither_ = false;
    bool meterBins_ = false;
    std::int32_t sampleRate_ = 44100;  // the rate of the last tones played
};

// A tone's fields as its request writes them.
measure::ToneRequest ToneOf(const generator::ToneRecord& record);

}  // namespace qm::session
