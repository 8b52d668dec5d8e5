/*
 * Shows the simple mixer elements of ALSA cards as playback and capture destinations with lines
 * and controls. A device reads the card's elements once, on first use, and builds from them both
 * the layout and a map from each control's indexes to the element and aspect behind it. Reads and
 * writes find their binding in that map, open the mixer anew, look the element up by name and
 * index, and convert between the card's values and levels or 0/1 switches. AlsaMixer supplies the
 * list of such devices, either from the cards present or from given names.
 */
#include "mixer/AlsaMixer.h"

#include <alsa/asoundlib.h>

#include <cmath>
#include <map>
#include <tuple>

namespace qm::mixer {
namespace {

// What of an element a control reads and writes.
enum class Aspect {
    kPlaybackVolume,
    kPlaybackMute,  // the playback switch, inverted
    kCaptureVolume,
    kCaptureSwitch,
    kCaptureMute,  // the capture switch, inverted
    kEnumItem,     // 1 while the element's item `item` is chosen
};

// Holds the element's name and index, not its pointer, because ALSA's element pointers die with
// the mixer handle they came from and each access opens a new one. The item matters for kEnumItem
// alone.
struct Binding {
    std::string element;
    unsigned index = 0;
    Aspect aspect = Aspect::kPlaybackVolume;
    unsigned item = 0;
};

struct MixerCloser {
    void operator()(snd_mixer_t* mixer) const { snd_mixer_close(mixer); }
};
using MixerHandle = std::unique_ptr<snd_mixer_t, MixerCloser>;

MixerHandle OpenMixer(const std::string& device) {
    snd_mixer_t* raw = nullptr;
    int error = snd_mixer_open(&raw, 0);
    if (error < 0) {
        throw MixerError(std::string("The ALSA mixer cannot be opened: ") + snd_strerror(error));
    }
    // The handle takes the mixer before the next calls, so that a failure in any of them closes it
    // on the throw.
    MixerHandle mixer(raw);
    // The order is needed: the mixer is attached to a card, the simple element class is
    // registered, and only then does loading create the elements. The chain stops at the first
    // failure, with its code in error.
    if ((error = snd_mixer_attach(raw, device.c_str())) < 0 ||
        (error = snd_mixer_selem_register(raw, nullptr, nullptr)) < 0 || (error = snd_mixer_load(raw)) < 0) {
        throw MixerError("The mixer of " + device + " cannot be opened: " + snd_strerror(error));
    }
    return mixer;
}

snd_mixer_elem_t* FindElement(snd_mixer_t* mixer, const Binding& binding) {
    snd_mixer_selem_id_t* id = nullptr;
    // The id lives on this function's stack and needs no free. The element returned belongs to the
    // mixer, so the caller must keep the handle open while using it.
    snd_mixer_selem_id_alloca(&id);
    snd_mixer_selem_id_set_name(id, binding.element.c_str());
    snd_mixer_selem_id_set_index(id, binding.index);
    snd_mixer_elem_t* element = snd_mixer_find_selem(mixer, id);
    if (element == nullptr) {
        throw MixerError("The mixer element " + binding.element + " is gone");
    }
    return element;
}

// Compared with the whole name, index suffix included: "Bass" is a tone, "Bass 1" is not and
// becomes a playback line of its own. A boost, in contrast, is known by the word anywhere in its
// name.
bool IsTone(const std::string& name) {
    return name == "Bass" || name == "Treble";
}
bool IsBoost(const std::string& name) {
    return name.find("Boost") != std::string::npos;
}

// Scales the card's own range to 0 up to kMixerLevelMax, rounded to the nearest step: with a range
// of 0 to 64, raw 16 gives a quarter of kMixerLevelMax. An element with an empty range reads as 0,
// which also avoids a division by zero.
std::int32_t ToLevel(long raw, long min, long max) {
    if (max <= min) {
        return 0;
    }
    return static_cast<std::int32_t>(
        std::lround(static_cast<double>(raw - min) * kMixerLevelMax / (max - min)));
}
// The reverse of ToLevel: half of kMixerLevelMax on a range of 0 to 64 gives raw 32. Nothing is
// clamped, so the level must lie from 0 to kMixerLevelMax to stay in the card's range. Where the
// card has fewer steps than the level, a value written may read back slightly different.
long FromLevel(std::int32_t level, long min, long max) {
    return min + std::lround(static_cast<double>(level) * (max - min) / kMixerLevelMax);
}

// Channel 0 also serves mono elements, as ALSA gives its mono channel the same number as front
// left.
const snd_mixer_selem_channel_id_t kChannels[2] = {SND_MIXER_SCHN_FRONT_LEFT, SND_MIXER_SCHN_FRONT_RIGHT};

// One active simple element of the card's mixer, as read.
struct Element {
    std::string name;  // with its index when not 0 ("Mic 1")
    unsigned index = 0;
    // The volume and switch flags decide which controls an element gets; enumCapture marks a list
    // of capture sources to choose from.
    bool pvolume = false, pswitch = false, cvolume = false, cswitch = false, enumCapture = false;
    bool pmono = false, cmono = false;
    std::vector<std::string> items;  // an enumerated capture source's items
};

// The element's name and index as the card knows them.
Binding StableBinding(const Element& e) {
    Binding b;
    // Cuts off the index that ReadElements appended: "Mic 1" with index 1 becomes "Mic" and 1.
    // With index 0 nothing was appended, so "Front Mic" stays whole in spite of its space.
    const std::size_t space = e.index > 0 ? e.name.rfind(' ') : std::string::npos;
    b.element = space == std::string::npos ? e.name : e.name.substr(0, space);
    b.index = e.index;
    return b;
}

// Copies out all that the layout needs, as the mixer is closed on return.
std::vector<Element> ReadElements(const std::string& device) {
    std::vector<Element> elements;
    MixerHandle mixer = OpenMixer(device);
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer.get()); e != nullptr; e = snd_mixer_elem_next(e)) {
        if (!snd_mixer_selem_is_active(e)) {
            continue;
        }
        Element element;
        element.name = snd_mixer_selem_get_name(e);
        element.index = snd_mixer_selem_get_index(e);
        element.pvolume = snd_mixer_selem_has_playback_volume(e);
        element.pswitch = snd_mixer_selem_has_playback_switch(e);
        element.cvolume = snd_mixer_selem_has_capture_volume(e);
        element.cswitch = snd_mixer_selem_has_capture_switch(e);
        element.pmono = snd_mixer_selem_is_playback_mono(e) == 1;
        element.cmono = snd_mixer_selem_is_capture_mono(e) == 1;
        // Enumerated elements that do not choose a capture source get no items and, having no
        // volume or switch, end up without a control.
        if (snd_mixer_selem_is_enumerated(e) && snd_mixer_selem_is_enum_capture(e) == 1) {
            element.enumCapture = true;
            const int count = snd_mixer_selem_get_enum_items(e);
            for (int i = 0; i < count; ++i) {
                char item[64] = {};
                if (snd_mixer_selem_get_enum_item_name(e, static_cast<unsigned>(i), sizeof item, item) >= 0) {
                    element.items.emplace_back(item);
                }
            }
        }
        // Tells apart elements that share a name: a second "Mic" becomes "Mic 1". Without the
        // suffix LineOf would put both on one line.
        if (element.index > 0) {
            element.name += " " + std::to_string(element.index);
        }
        elements.push_back(std::move(element));
    }
    return elements;
}

// Keeps no mixer open between calls. The layout is built once and then stays, so indexes handed
// out remain valid for the device's life; an element that has since vanished from the card shows
// as a MixerError on access.
class AlsaMixerDevice : public MixerDevice {
  public:
    AlsaMixerDevice(std::string device, std::string name)
        : device_(std::move(device)), name_(std::move(name)) {}

    std::string Name() override { return name_; }

    const MixerLayout& Layout() override {
        if (!built_) {
            // built_ is set only after Build returns, so a card that could not be read is tried
            // again on the next call.
            Build();
            built_ = true;
        }
        return layout_;
    }

    std::vector<std::int32_t> Read(const MixerIndexes& at) override {
        // Comes before InfoAt, since it is the check that throws on unknown indexes.
        const Binding& binding = BindingAt(at);
        const std::int32_t channels = InfoAt(at).channels;
        MixerHandle mixer = OpenMixer(device_);
        snd_mixer_elem_t* e = FindElement(mixer.get(), binding);
        std::vector<std::int32_t> values;
        long min = 0;
        long max = 0;
        // Gives one value per channel the layout states: one for a mono control, two otherwise.
        for (std::int32_t ch = 0; ch < channels; ++ch) {
            long raw = 0;
            int on = 0;
            unsigned item = 0;
            int error = 0;
            switch (binding.aspect) {
                case Aspect::kPlaybackVolume:
                    snd_mixer_selem_get_playback_volume_range(e, &min, &max);
                    error = snd_mixer_selem_get_playback_volume(e, kChannels[ch], &raw);
                    values.push_back(ToLevel(raw, min, max));
                    break;
                case Aspect::kCaptureVolume:
                    snd_mixer_selem_get_capture_volume_range(e, &min, &max);
                    error = snd_mixer_selem_get_capture_volume(e, kChannels[ch], &raw);
                    values.push_back(ToLevel(raw, min, max));
                    break;
                case Aspect::kPlaybackMute:
                    error = snd_mixer_selem_get_playback_switch(e, kChannels[ch], &on);
                    // ALSA's switch is 1 when sound passes, so a mute is its opposite: on reads as
                    // 0.
                    values.push_back(on ? 0 : 1);
                    break;
                case Aspect::kCaptureSwitch:
                case Aspect::kCaptureMute:
                    error = snd_mixer_selem_get_capture_switch(e, kChannels[ch], &on);
                    // One comparison serves both senses. With the switch on, kCaptureSwitch gives
                    // 1 and kCaptureMute 0; with it off, 0 and 1.
                    values.push_back((on != 0) == (binding.aspect == Aspect::kCaptureSwitch) ? 1 : 0);
                    break;
                case Aspect::kEnumItem:
                    error = snd_mixer_selem_get_enum_item(e, kChannels[ch], &item);
                    // The items of one element share a single choice, so of their controls the one
                    // whose item is chosen reads 1 and the others 0.
                    values.push_back(item == binding.item ? 1 : 0);
                    break;
            }
            // Checked after the value was added; the throw discards the whole vector, so a failed
            // value is never returned.
            if (error < 0) {
                throw MixerError("The mixer element " + binding.element +
                                 " cannot be read: " + snd_strerror(error));
            }
        }
        return values;
    }

    void Write(const MixerIndexes& at, const std::vector<std::int32_t>& values) override {
        const Binding& binding = BindingAt(at);
        MixerHandle mixer = OpenMixer(device_);
        snd_mixer_elem_t* e = FindElement(mixer.get(), binding);
        long min = 0;
        long max = 0;
        // The bound of 2 is the size of kChannels; further values are ignored. With fewer values
        // than channels, the channels left over are not touched.
        for (std::size_t ch = 0; ch < values.size() && ch < 2; ++ch) {
            int error = 0;
            const std::int32_t v = values[ch];
            switch (binding.aspect) {
                case Aspect::kPlaybackVolume:
                    snd_mixer_selem_get_playback_volume_range(e, &min, &max);
                    error = snd_mixer_selem_set_playback_volume(e, kChannels[ch], FromLevel(v, min, max));
                    break;
                case Aspect::kCaptureVolume:
                    snd_mixer_selem_get_capture_volume_range(e, &min, &max);
                    error = snd_mixer_selem_set_capture_volume(e, kChannels[ch], FromLevel(v, min, max));
                    break;
                case Aspect::kPlaybackMute:
                    // Inverted as in Read: any value but 0 mutes, which turns the switch off.
                    error = snd_mixer_selem_set_playback_switch(e, kChannels[ch], v != 0 ? 0 : 1);
                    break;
                case Aspect::kCaptureSwitch:
                    error = snd_mixer_selem_set_capture_switch(e, kChannels[ch], v != 0 ? 1 : 0);
                    break;
                case Aspect::kCaptureMute:
                    error = snd_mixer_selem_set_capture_switch(e, kChannels[ch], v != 0 ? 0 : 1);
                    break;
                case Aspect::kEnumItem:
                    // Choosing another item is the other line's write; 0 leaves the choice.
                    if (v != 0) {
                        error = snd_mixer_selem_set_enum_item(e, kChannels[ch], binding.item);
                    }
                    break;
            }
            if (error < 0) {
                throw MixerError("The mixer element " + binding.element +
                                 " cannot be set: " + snd_strerror(error));
            }
        }
    }

  private:
    using Key = std::tuple<std::int32_t, std::int32_t, std::int32_t>;

    // The destination is indexed without a check, so the indexes must have passed BindingAt first,
    // as they do in Read.
    const MixerControlInfo& InfoAt(const MixerIndexes& at) {
        return Layout()[static_cast<std::size_t>(at.destination)]
            .lines.at(static_cast<std::size_t>(at.line))
            .controls.at(static_cast<std::size_t>(at.control));
    }
    const Binding& BindingAt(const MixerIndexes& at) {
        // Called for its effect: it fills bindings_ on first use, so a Read or Write needs no
        // earlier call of Layout.
        Layout();
        const auto found = bindings_.find({at.destination, at.line, at.control});
        if (found == bindings_.end()) {
            throw MixerError("No control at these indexes");
        }
        return found->second;
    }

    // The line `name` of destination `d`, made when missing.
    std::int32_t LineOf(std::size_t d, const std::string& name) {
        // Lines are matched by name within one destination, which is how controls from different
        // elements meet on one line. An index is returned, not a reference, because adding a later
        // line can move the vector's contents.
        auto& lines = layout_[d].lines;
        for (std::size_t l = 0; l < lines.size(); ++l) {
            if (lines[l].name == name) {
                return static_cast<std::int32_t>(l);
            }
        }
        lines.push_back({name, SourceKindOf(name), {}});
        return static_cast<std::int32_t>(lines.size() - 1);
    }

    void Add(std::size_t d, std::int32_t line, MixerControlInfo info, Binding binding) {
        auto& controls = layout_[d].lines[static_cast<std::size_t>(line)].controls;
        controls.push_back(std::move(info));
        // The key is the position the control has just taken. Lines and controls may therefore
        // only be appended, never reordered or removed, or the bindings would point at other
        // controls.
        bindings_[{static_cast<std::int32_t>(d), line, static_cast<std::int32_t>(controls.size() - 1)}] =
            std::move(binding);
    }

    // The layout, in the card's order of elements; each destination's own line (Master,
    // Capture) comes last, with indexes fixed only after that move.
    void Build();
    // Playback: every volume or switch line but tone and boost, the Master line last; returns
    // the Master line's element (or the first line's, when the card has no Master).
    const Element* AddPlaybackLines(const std::vector<Element>& elements);
    void AddTones(const std::vector<Element>& elements, const Element* master);
    // Capture: the source lines, their selects, boosts, then the Capture line.
    const Element* AddCaptureSources(const std::vector<Element>& elements);
    void AddEnumeratedSources(const std::vector<Element>& elements);
    void AddBoosts(const std::vector<Element>& elements);
    void AddCaptureLine(const Element* capture);

    std::string device_;
    std::string name_;
    bool built_ = false;
    MixerLayout layout_;
    // Filled by Add alone, one entry for each control in the layout.
    std::map<Key, Binding> bindings_;
};

void AlsaMixerDevice::Build() {
    const std::vector<Element> elements = ReadElements(device_);
    // The positions matter: the methods below address playback as 0 and capture as 1.
    layout_ = {{"Playback", MixerKind::kSpeakersDestination, {}},
               {"Capture", MixerKind::kWaveInDestination, {}}};
    // The inner call runs first, so the master's line exists before the tones are put on it. The
    // pointers returned here and by AddCaptureSources point into elements, which must live until
    // the end of this method.
    AddTones(elements, AddPlaybackLines(elements));
    const Element* capture = AddCaptureSources(elements);
    AddEnumeratedSources(elements);
    AddBoosts(elements);
    // Last, so that the line of the Capture element follows all sources.
    AddCaptureLine(capture);
}

const Element* AlsaMixerDevice::AddPlaybackLines(const std::vector<Element>& elements) {
    std::vector<const Element*> playback;
    const Element* master = nullptr;
    for (const Element& e : elements) {
        // A switch alone is enough for a line. Tones and boosts are left to AddTones and
        // AddBoosts, which attach them to other lines.
        if ((e.pvolume || e.pswitch) && !IsTone(e.name) && !IsBoost(e.name)) {
            if (e.name == "Master") {
                master = &e;
            } else {
                playback.push_back(&e);
            }
        }
    }
    // Without a Master the first line takes its place and moves to the end: PCM, Headphone becomes
    // Headphone, PCM. It is erased from the front so that it does not get its controls twice.
    if (master == nullptr && !playback.empty()) {
        master = playback.front();
        playback.erase(playback.begin());
    }
    if (master != nullptr) {
        playback.push_back(master);
    }
    for (const Element* e : playback) {
        const std::int32_t line = LineOf(0, e->name);
        const std::int32_t channels = e->pmono ? 1 : 2;
        // Used for both controls with only the aspect changed; Add receives a copy each time.
        Binding b = StableBinding(*e);
        if (e->pvolume) {
            b.aspect = Aspect::kPlaybackVolume;
            Add(0, line, {e->name + " Volume", MixerKind::kVolumeControl, false, channels}, b);
        }
        if (e->pswitch) {
            b.aspect = Aspect::kPlaybackMute;
            Add(0, line, {e->name + " Mute", MixerKind::kMuteControl, true, channels}, b);
        }
    }
    return master;
}

// Needs AddPlaybackLines to have run. LineOf then finds the master's existing line, so the tones
// follow its volume and mute.
void AlsaMixerDevice::AddTones(const std::vector<Element>& elements, const Element* master) {
    for (const Element& e : elements) {
        // Without any playback line there is no place for a tone, and it is left out.
        if (IsTone(e.name) && e.pvolume && master != nullptr) {
            Binding b = StableBinding(e);
            b.aspect = Aspect::kPlaybackVolume;
            Add(0, LineOf(0, master->name),
                {e.name, e.name == "Bass" ? MixerKind::kBassControl : MixerKind::kTrebleControl, false,
                 e.pmono ? 1 : 2},
                b);
        }
    }
}

const Element* AlsaMixerDevice::AddCaptureSources(const std::vector<Element>& elements) {
    const Element* capture = nullptr;
    for (const Element& e : elements) {
        // Held back for AddCaptureLine. The match is exact, so a second one, named "Capture 1", is
        // treated as an ordinary source.
        if (e.name == "Capture" && (e.cvolume || e.cswitch)) {
            capture = &e;
            continue;
        }
        // Boosts and source lists have their own passes; elements with neither a capture volume
        // nor a capture switch have nothing to show here.
        if (IsBoost(e.name) || e.enumCapture || !(e.cvolume || e.cswitch)) {
            continue;
        }
        const std::int32_t line = LineOf(1, e.name);
        const std::int32_t channels = e.cmono ? 1 : 2;
        Binding b = StableBinding(e);
        if (e.cvolume) {
            b.aspect = Aspect::kCaptureVolume;
            Add(1, line, {e.name + " Volume", MixerKind::kVolumeControl, false, channels}, b);
        }
        if (e.cswitch) {
            // On a source the capture switch chooses it for recording, so it is shown as a select
            // with 1 for on; AddCaptureLine shows the same kind of switch as a mute.
            b.aspect = Aspect::kCaptureSwitch;
            Add(1, line, {e.name + " Select", MixerKind::kSelectControl, true, channels}, b);
        }
    }
    return capture;
}

void AlsaMixerDevice::AddEnumeratedSources(const std::vector<Element>& elements) {
    for (const Element& e : elements) {
        if (!e.enumCapture) {
            continue;
        }
        // Each item gets a select on a line of its name: the items "Mic" and "Line" give "Mic
        // Select" and "Line Select", both bound to this one element. A source line that already
        // has the name is used again.
        for (std::size_t i = 0; i < e.items.size(); ++i) {
            Binding b = StableBinding(e);
            b.aspect = Aspect::kEnumItem;
            b.item = static_cast<unsigned>(i);
            // One channel, so reading and writing the choice goes through the left channel alone.
            Add(1, LineOf(1, e.items[i]), {e.items[i] + " Select", MixerKind::kSelectControl, true, 1}, b);
        }
    }
}

void AlsaMixerDevice::AddBoosts(const std::vector<Element>& elements) {
    for (const Element& e : elements) {
        if (!IsBoost(e.name) || !(e.cvolume || e.pvolume || e.cswitch || e.pswitch)) {
            continue;
        }
        Binding b = StableBinding(e);
        // The text up to the first space names the line, so "Mic Boost" joins the line "Mic". A
        // name without a space is taken whole.
        const std::string lineName = e.name.substr(0, e.name.find(' '));
        MixerControlInfo info{e.name, MixerKind::kMicBoostControl, false, 1};
        // One control for each boost, the first found in this order: capture volume, playback
        // volume, then a switch. The channels come from the side that was chosen.
        if (e.cvolume) {
            b.aspect = Aspect::kCaptureVolume;
            info.channels = e.cmono ? 1 : 2;
        } else if (e.pvolume) {
            b.aspect = Aspect::kPlaybackVolume;
            info.channels = e.pmono ? 1 : 2;
        } else {
            // A boost switch is on when its switch is: the capture switch read as a select.
            b.aspect = e.cswitch ? Aspect::kCaptureSwitch : Aspect::kPlaybackMute;
            info.isSwitch = true;
            info.channels = (e.cswitch ? e.cmono : e.pmono) ? 1 : 2;
        }
        // Under capture even when the element is a playback one, since the boost belongs with the
        // source it raises.
        Add(1, LineOf(1, lineName), info, b);
    }
}

void AlsaMixerDevice::AddCaptureLine(const Element* capture) {
    // Null when the card has no usable Capture element; the capture destination then has its
    // sources only.
    if (capture != nullptr) {
        const std::int32_t line = LineOf(1, capture->name);
        const std::int32_t channels = capture->cmono ? 1 : 2;
        Binding b = StableBinding(*capture);
        if (capture->cvolume) {
            b.aspect = Aspect::kCaptureVolume;
            Add(1, line, {"Capture Volume", MixerKind::kVolumeControl, false, channels}, b);
        }
        if (capture->cswitch) {
            // The opposite sense of the sources' selects: the mute reads 1 while the capture
            // switch is off.
            b.aspect = Aspect::kCaptureMute;
            Add(1, line, {"Capture Mute", MixerKind::kMuteControl, true, channels}, b);
        }
    }
}

std::vector<int> Cards() {
    std::vector<int> cards;
    // The value -1 asks ALSA for the first card. After the last card the call succeeds and sets -1
    // again, which ends the loop, as does an error.
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        cards.push_back(card);
    }
    return cards;
}

std::string CardName(const std::string& controlName) {
    snd_ctl_t* ctl = nullptr;
    int error = snd_ctl_open(&ctl, controlName.c_str(), 0);
    if (error < 0) {
        throw MixerError("The mixer of " + controlName + " cannot be opened: " + snd_strerror(error));
    }
    snd_ctl_card_info_t* info = nullptr;
    snd_ctl_card_info_alloca(&info);
    error = snd_ctl_card_info(ctl, info);
    // The name is copied before the control handle is closed, as the info does not outlive this
    // function. The error is kept and thrown only after the close, so that the handle is released
    // in both cases.
    std::string name = error < 0 ? "" : snd_ctl_card_info_get_name(info);
    snd_ctl_close(ctl);
    if (error < 0) {
        throw MixerError("The name of " + controlName + " cannot be read: " + snd_strerror(error));
    }
    return name;
}

}  // namespace

std::shared_ptr<MixerDevice> AlsaMixer::OpenDevice(const std::string& controlName) {
    OpenMixer(controlName);  // a card without a mixer is no mixer device
    return std::make_shared<AlsaMixerDevice>(controlName, CardName(controlName));
}

AlsaMixer::AlsaMixer(std::vector<std::shared_ptr<MixerDevice>> after)
    : DeviceMixer([after = std::move(after)] {
          std::vector<std::shared_ptr<MixerDevice>> devices;
          // Each call of this function scans the cards again. They come first in card order, as
          // "hw:0", "hw:1" and so on, followed by the devices given in after.
          for (const int card : Cards()) {
              try {
                  devices.push_back(OpenDevice("hw:" + std::to_string(card)));
              } catch (const MixerError&) {
                  // A card without a mixer (a bare interface) offers no levels.
              }
          }
          // Copies the shared pointers, so that after is still whole for the next call.
          devices.insert(devices.end(), after.begin(), after.end());
          return devices;
      }) {}

AlsaMixer::AlsaMixer(DeviceList list) : DeviceMixer(std::move(list)) {}

std::unique_ptr<AlsaMixer> AlsaMixer::ForControlDevices(std::vector<std::string> names) {
    return std::unique_ptr<AlsaMixer>(new AlsaMixer(DeviceList([names = std::move(names)] {
        std::vector<std::shared_ptr<MixerDevice>> devices;
        for (const std::string& name : names) {
            // Nothing is caught here, in contrast to the scan of all cards: a named device that
            // cannot be opened throws MixerError out of the list function.
            devices.push_back(OpenDevice(name));
        }
        return devices;
    })));
}

}  // namespace qm::mixer
