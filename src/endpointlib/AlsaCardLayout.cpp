/*
 * Turns the simple mixer elements of one sound card into a card layout, choosing the role of an
 * element from words in its name. The walk over the elements sorts them into boosts, a no-monitor
 * switch, tone controls and inputs; boosts are held back until the inputs are known and are then
 * handed to microphones. The resulting level and switch objects act on the card itself, not on a
 * snapshot, and share ownership of the open mixer, which stays open until the last of them is
 * gone. Levels are given in dB, converted to and from the raw steps of the element, with a
 * substitute scale of one dB per step where the driver gives none.
 */
#include "endpointlib/AlsaCardLayout.h"

#include "endpointlib/NameText.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <vector>

namespace tarvi {
namespace {

// alsa-lib's marker for a muted step, in hundredths of a dB.
constexpr long kMuteMarker = -9999;
constexpr double kBoostTargetDb = 20.0;

// alsa-lib returns negative errno values for errors. Positive results count as success too, since
// some calls return 1 to report a change.
Result FromAlsa(int error) {
    return error >= 0 ? kOk : ResultFromErrno(-error);
}

// Owner of the open mixer handle. Closing it frees the elements, so whatever keeps an element
// pointer also keeps a shared_ptr to this object.
class Mixer {
  public:
    explicit Mixer(snd_mixer_t* handle) : handle_(handle) {}
    ~Mixer() { snd_mixer_close(handle_); }
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;
    // Takes in changes made by others before a read.
    void Refresh() { snd_mixer_handle_events(handle_); }

  private:
    snd_mixer_t* handle_;
};

// One direction of one element's volume, with its channels and dB scale.
struct VolumeSide {
    snd_mixer_elem_t* elem = nullptr;
    bool capture = false;
    // Read and Write take a position in this list, not an ALSA channel id.
    std::vector<snd_mixer_selem_channel_id_t> channels;
    long rawMin = 0;
    long rawMax = 0;
    bool hasDb = false;
    double minDb = 0.0;
    double maxDb = 0.0;
    double fallbackTopDb = 0.0;  // dB of rawMax without dB information

    // Fills a fresh side, as channels are appended and not cleared. After true there is at least
    // one channel and rawMax is above rawMin, which the step calculation divides by; after false
    // the side must not be used.
    bool Init(snd_mixer_elem_t* e, bool onCapture, bool centred) {
        elem = e;
        capture = onCapture;
        for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch) {
            const auto id = static_cast<snd_mixer_selem_channel_id_t>(ch);
            if (capture ? snd_mixer_selem_has_capture_channel(e, id)
                        : snd_mixer_selem_has_playback_channel(e, id)) {
                channels.push_back(id);
            }
        }
        // An element that names no channel is treated as mono, so that channel 0 can be read in
        // every case.
        if (channels.empty()) {
            channels.push_back(SND_MIXER_SCHN_MONO);
        }
        const int r = capture ? snd_mixer_selem_get_capture_volume_range(e, &rawMin, &rawMax)
                              : snd_mixer_selem_get_playback_volume_range(e, &rawMin, &rawMax);
        if (r < 0 || rawMax <= rawMin) {
            return false;
        }
        long lo = 0;
        long hi = 0;
        hasDb = (capture ? snd_mixer_selem_get_capture_dB_range(e, &lo, &hi)
                         : snd_mixer_selem_get_playback_dB_range(e, &lo, &hi)) == 0 &&
                hi > lo;
        if (hasDb) {
            // With a bottom step at the marker and the next one at -4650, minDb becomes -46.5
            // instead of about -100. The two lowest steps then share that value, and ToRaw(-46.5)
            // picks the muting one.
            if (lo <= kMuteMarker) {
                // The bottom step mutes: report the lowest audible step as the range's bottom.
                long audible = lo;
                if (DbOfRaw(rawMin + 1, audible) == 0) {
                    lo = audible;
                }
            }
            minDb = static_cast<double>(lo) / 100.0;
            maxDb = static_cast<double>(hi) / 100.0;
        } else {
            // Without dB information one raw step counts as one dB. Raw 0 to 14 becomes -7 to +7
            // when centred, as for tone controls, and -14 to 0 otherwise.
            fallbackTopDb = centred ? static_cast<double>(rawMax - rawMin) / 2.0 : 0.0;
            minDb = fallbackTopDb - static_cast<double>(rawMax - rawMin);
            maxDb = fallbackTopDb;
        }
        return true;
    }

    int DbOfRaw(long raw, long& centiDb) const {
        return capture ? snd_mixer_selem_ask_capture_vol_dB(elem, raw, &centiDb)
                       : snd_mixer_selem_ask_playback_vol_dB(elem, raw, &centiDb);
    }

    // The bottom step gives minDb without asking the driver, which may report the mute marker
    // there; the other dB readings are held at or above minDb for the same reason.
    double ToDb(long raw) const {
        if (raw <= rawMin) {
            return minDb;
        }
        if (hasDb) {
            long centiDb = 0;
            if (DbOfRaw(raw, centiDb) == 0) {
                return std::max(minDb, static_cast<double>(centiDb) / 100.0);
            }
        }
        return fallbackTopDb - static_cast<double>(rawMax - raw);
    }

    // The step nearest to `db`; the bottom step at or below the range's bottom.
    long ToRaw(double db) const {
        if (db <= minDb) {
            return rawMin;
        }
        if (!hasDb) {
            // The inverse of the substitute scale: with raw 0 to 31 and the top at 0 dB, -10.4 dB
            // is 10 steps down, so raw 21.
            return std::clamp(rawMax - std::lround(fallbackTopDb - db), rawMin, rawMax);
        }
        // The steps just below and just above, whichever is nearer.
        const long centiDb = std::lround(db * 100.0);
        // The two lookups round in opposite directions, -1 downwards and 1 upwards. If one fails
        // the other's answer is used, and if both fail the bottom step is.
        long down = rawMin;
        long up = rawMax;
        const int r1 = capture ? snd_mixer_selem_ask_capture_dB_vol(elem, centiDb, -1, &down)
                               : snd_mixer_selem_ask_playback_dB_vol(elem, centiDb, -1, &down);
        const int r2 = capture ? snd_mixer_selem_ask_capture_dB_vol(elem, centiDb, 1, &up)
                               : snd_mixer_selem_ask_playback_dB_vol(elem, centiDb, 1, &up);
        if (r1 < 0 && r2 < 0) {
            return rawMin;
        }
        if (r1 < 0) {
            return up;
        }
        if (r2 < 0) {
            return down;
        }
        // With steps at -12.0 and -10.5 dB, a request for -11.0 takes the upper one (0.5 away
        // against 1.0). A tie goes to the lower step.
        const long best = std::abs(ToDb(up) - db) < std::abs(ToDb(down) - db) ? up : down;
        return best;
    }

    int Read(std::size_t channel, long& raw) const {
        return capture ? snd_mixer_selem_get_capture_volume(elem, channels[channel], &raw)
                       : snd_mixer_selem_get_playback_volume(elem, channels[channel], &raw);
    }
    int Write(std::size_t channel, long raw) const {
        return capture ? snd_mixer_selem_set_capture_volume(elem, channels[channel], raw)
                       : snd_mixer_selem_set_playback_volume(elem, channels[channel], raw);
    }
};

class AlsaLevel final : public LevelControl {
  public:
    AlsaLevel(std::shared_ptr<Mixer> mixer, VolumeSide side)
        : mixer_(std::move(mixer)), side_(std::move(side)) {}

    Result GetChannelCount(std::uint32_t& count) override {
        count = static_cast<std::uint32_t>(side_.channels.size());
        return kOk;
    }
    // The step is an average over the range, as the real steps can be uneven: -46.5 to 0 dB over
    // 31 steps gives 1.5.
    Result GetLevelRange(std::uint32_t channel, float& minDb, float& maxDb, float& stepDb) override {
        if (channel >= side_.channels.size()) {
            return kInvalidArgument;
        }
        minDb = static_cast<float>(side_.minDb);
        maxDb = static_cast<float>(side_.maxDb);
        stepDb = static_cast<float>((side_.maxDb - side_.minDb) /
                                    static_cast<double>(side_.rawMax - side_.rawMin));
        return kOk;
    }
    Result GetLevel(std::uint32_t channel, float& db) override {
        if (channel >= side_.channels.size()) {
            return kInvalidArgument;
        }
        // alsa-lib keeps element values in memory; without handling the pending events first, a
        // change made by another program would not show.
        mixer_->Refresh();
        long raw = 0;
        const int r = side_.Read(channel, raw);
        if (r < 0) {
            return FromAlsa(r);
        }
        db = static_cast<float>(side_.ToDb(raw));
        return kOk;
    }
    // The range test is written as a negation so that a NaN, which fails both comparisons, is
    // refused as well.
    Result SetLevel(std::uint32_t channel, float db) override {
        // A tolerance of a hundredth of a dB keeps the range's own ends settable after the trip
        // through single precision.
        if (channel >= side_.channels.size() || !(db >= side_.minDb - 0.01 && db <= side_.maxDb + 0.01)) {
            return kInvalidArgument;
        }
        return FromAlsa(side_.Write(channel, side_.ToRaw(db)));
    }

  private:
    std::shared_ptr<Mixer> mixer_;
    VolumeSide side_;
};

// A playback or capture switch; `inverted` when the control's "on" is the switch's off (a
// mute, a no-monitor switch).
class AlsaSwitch final : public SwitchControl {
  public:
    AlsaSwitch(std::shared_ptr<Mixer> mixer, snd_mixer_elem_t* elem, bool capture, bool inverted)
        : mixer_(std::move(mixer)), elem_(elem), capture_(capture), inverted_(inverted) {}

    Result GetState(bool& on) override {
        mixer_->Refresh();
        int value = 0;
        const int r = capture_ ? snd_mixer_selem_get_capture_switch(elem_, FirstChannel(), &value)
                               : snd_mixer_selem_get_playback_switch(elem_, FirstChannel(), &value);
        if (r < 0) {
            return FromAlsa(r);
        }
        // For a mute, a switch value of 1 means sound passes, so the inverted result is false.
        // SetState applies the same comparison the other way.
        on = (value != 0) != inverted_;
        return kOk;
    }
    // Writes all channels at once, while GetState looks at the first one alone.
    Result SetState(bool on) override {
        const int value = (on != inverted_) ? 1 : 0;
        return FromAlsa(capture_ ? snd_mixer_selem_set_capture_switch_all(elem_, value)
                                 : snd_mixer_selem_set_playback_switch_all(elem_, value));
    }

  private:
    snd_mixer_selem_channel_id_t FirstChannel() const {
        for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch) {
            const auto id = static_cast<snd_mixer_selem_channel_id_t>(ch);
            if (capture_ ? snd_mixer_selem_has_capture_channel(elem_, id)
                         : snd_mixer_selem_has_playback_channel(elem_, id)) {
                return id;
            }
        }
        return SND_MIXER_SCHN_MONO;
    }

    std::shared_ptr<Mixer> mixer_;
    snd_mixer_elem_t* elem_;
    bool capture_;
    bool inverted_;
};

// A boost made of gain steps: on = above the bottom step; switching on picks the step nearest
// +20 dB.
class AlsaGainBoost final : public SwitchControl {
  public:
    AlsaGainBoost(std::shared_ptr<Mixer> mixer, VolumeSide side)
        : mixer_(std::move(mixer)), side_(std::move(side)) {}

    Result GetState(bool& on) override {
        mixer_->Refresh();
        long raw = 0;
        const int r = side_.Read(0, raw);
        if (r < 0) {
            return FromAlsa(r);
        }
        on = raw > side_.rawMin;
        return kOk;
    }
    Result SetState(bool on) override {
        long raw = side_.rawMin;
        if (on) {
            // The target lies 20 dB above the bottom of the range, not at an absolute +20 dB. The
            // lower limit of one step matters with coarse gains: with steps at 0 and 45 dB the
            // nearest to 20 is the bottom, which GetState would report as off, so raw 1 is
            // written.
            raw = side_.hasDb ? std::max(side_.rawMin + 1, side_.ToRaw(side_.minDb + kBoostTargetDb))
                              : side_.rawMax;
        }
        int r = 0;
        // Stops at the first channel that fails and returns its error; channels written before it
        // keep the new gain.
        for (std::size_t ch = 0; ch < side_.channels.size() && r >= 0; ++ch) {
            r = side_.Write(ch, raw);
        }
        return FromAlsa(r);
    }

  private:
    std::shared_ptr<Mixer> mixer_;
    VolumeSide side_;
};

// The comparison is exact in case, so callers pass lower-cased text.
bool Contains(const std::u16string& text, const char16_t* fragment) {
    return text.find(fragment) != std::u16string::npos;
}

std::u16string Trim(std::u16string text) {
    while (!text.empty() && (text.back() == u' ' || text.back() == u'-')) {
        text.pop_back();
    }
    while (!text.empty() && text.front() == u' ') {
        text.erase(text.begin());
    }
    return text;
}

// Prefers the playback switch when an element has both kinds. `capture` is left untouched when
// there is none.
bool HasSwitch(snd_mixer_elem_t* e, bool& capture) {
    if (snd_mixer_selem_has_playback_switch(e)) {
        capture = false;
        return true;
    }
    if (snd_mixer_selem_has_capture_switch(e)) {
        capture = true;
        return true;
    }
    return false;
}

}  // namespace

namespace {

void Silent(const char*, int, const char*, int, const char*, ...) {}

// alsa-lib reports its errors on standard error; the library shows and logs nothing, so its
// own calls run with a silent handler and the caller's handler is put back afterwards.
class QuietAlsa {
  public:
    // The handler is global to the process, so the replacement affects other alsa-lib users in it
    // until this object goes out of scope.
    QuietAlsa() : previous_(snd_lib_error) { snd_lib_error_set_handler(Silent); }
    ~QuietAlsa() { snd_lib_error_set_handler(previous_); }
    QuietAlsa(const QuietAlsa&) = delete;
    QuietAlsa& operator=(const QuietAlsa&) = delete;

  private:
    snd_lib_error_handler_t previous_;
};

}  // namespace

// Returns false, with an empty layout, when the mixer cannot be opened or loaded. True means the
// elements were read, even if none of them fitted a role.
bool ReadAlsaCardLayout(const std::string& ctlName, CardLayout& layout) {
    // Declared first so that it is destroyed last: closing the mixer on an early return still
    // happens under the silent handler.
    const QuietAlsa quiet;
    layout = CardLayout{};
    snd_mixer_t* handle = nullptr;
    if (snd_mixer_open(&handle, 0) < 0) {
        return false;
    }
    // Takes over the handle right after the open, so the failure return below closes it.
    auto mixer = std::make_shared<Mixer>(handle);
    // The order matters: the simple element class must be registered on the attached card before
    // the load, which creates the elements.
    if (snd_mixer_attach(handle, ctlName.c_str()) < 0 ||
        snd_mixer_selem_register(handle, nullptr, nullptr) < 0 || snd_mixer_load(handle) < 0) {
        return false;
    }

    struct Boost {
        std::u16string owner;  // lower-cased name of the microphone it belongs to, or empty
        std::shared_ptr<SwitchControl> control;
    };
    // Collected first and assigned after the walk, since a boost element can come before its
    // microphone.
    std::vector<Boost> boosts;
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(handle); e; e = snd_mixer_elem_next(e)) {
        if (!snd_mixer_selem_is_active(e)) {
            continue;
        }
        std::string name = snd_mixer_selem_get_name(e);
        // Tells elements of the same name apart: the second "Mic" has index 1 and becomes "Mic 1".
        if (const unsigned index = snd_mixer_selem_get_index(e); index > 0) {
            name += " " + std::to_string(index);
        }
        const std::u16string wide = DecodeNarrow(name);
        const std::u16string lower = LowerCase(wide);
        const bool playbackVolume = snd_mixer_selem_has_playback_volume(e);
        bool switchOnCapture = false;
        const bool hasSwitch = HasSwitch(e, switchOnCapture);

        // Tested before the microphone words, because "Mic Boost" contains "mic" and would
        // otherwise be listed as an input.
        if (Contains(lower, u"boost")) {
            // The owner is the text before the word: "Front Mic Boost" gives "front mic", and a
            // plain "Boost" gives an empty owner.
            Boost boost{Trim(lower.substr(0, lower.find(u"boost"))), nullptr};
            // A real switch is preferred to gain steps. An element with neither leaves the control
            // null and is dropped.
            if (hasSwitch) {
                boost.control = std::make_shared<AlsaSwitch>(mixer, e, switchOnCapture, false);
            } else if (VolumeSide side; side.Init(e, !playbackVolume, false)) {
                boost.control = std::make_shared<AlsaGainBoost>(mixer, std::move(side));
            }
            if (boost.control) {
                boosts.push_back(std::move(boost));
            }
        } else if (Contains(lower, u"monitor")) {
            // The first monitor element with a switch wins. It is inverted because the layout's
            // control is on when monitoring is off.
            if (hasSwitch && !layout.noMonitor) {
                layout.noMonitor = std::make_shared<AlsaSwitch>(mixer, e, switchOnCapture, true);
            }
        } else if (Contains(lower, u"bass") || Contains(lower, u"treble") ||
                   (Contains(lower, u"mid") && !Contains(lower, u"mic"))) {
            // A reference to the layout's own slot, so the assignment below fills it. A slot
            // already taken keeps its first element.
            auto& target = Contains(lower, u"bass")     ? layout.bass
                           : Contains(lower, u"treble") ? layout.treble
                                                        : layout.midrange;
            if (VolumeSide side; !target && playbackVolume && side.Init(e, false, true)) {
                target = std::make_shared<AlsaLevel>(mixer, std::move(side));
            }
        } else if (Contains(lower, u"mic") || (Contains(lower, u"line") && !Contains(lower, u"out"))) {
            // The input is listed even without a playback volume, so that a microphone that can
            // only be recorded still receives its boost.
            CardInput input;
            input.name = wide;
            input.isMicrophone = Contains(lower, u"mic");
            if (VolumeSide side; playbackVolume && side.Init(e, false, false)) {
                input.playbackVolume = std::make_shared<AlsaLevel>(mixer, std::move(side));
                if (snd_mixer_selem_has_playback_switch(e)) {
                    input.playbackMute = std::make_shared<AlsaSwitch>(mixer, e, false, true);
                }
            }
            layout.inputs.push_back(std::move(input));
        }
    }

    // Each boost goes to the microphone of the same name, else to the first microphone.
    for (Boost& boost : boosts) {
        // A matching name ends the search; otherwise the first microphone without a boost is kept.
        // For "Mic Boost" and "Mic Boost 1" both owners are "mic": the first goes to "Mic", and
        // the second, finding that one taken, falls to "Mic 1".
        CardInput* owner = nullptr;
        for (CardInput& input : layout.inputs) {
            if (!input.isMicrophone || input.boost) {
                continue;
            }
            if (LowerCase(input.name) == boost.owner) {
                owner = &input;
                break;
            }
            if (!owner) {
                owner = &input;
            }
        }
        // Reached when there is no microphone, or each one already has a boost. An input with
        // nothing but the boost is added so the control is not lost.
        if (!owner) {
            CardInput mic;
            mic.name = u"Mic";
            mic.isMicrophone = true;
            layout.inputs.push_back(std::move(mic));
            // Taken after the push_back, which may move the vector's elements.
            owner = &layout.inputs.back();
        }
        owner->boost = std::move(boost.control);
    }
    return true;
}

}  // namespace tarvi
