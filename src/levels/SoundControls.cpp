/*
 * Fills the table of control references by walking the input and output mixers. Outside the
 * endpoint path most entries are searched in three steps, destination, line and control, and each
 * step relies on the selection the previous one left in the shared mixer object; Fill then reads
 * the selected control. The boost, the monitor switch and the speaker pair are found by scans over
 * the controls instead. A mixer error ends only the search in hand, not the whole set-up.
 */
#include "levels/SoundControls.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

namespace qm::levels {
namespace {

using mixer::MixerControl;
using mixer::MixerError;
using mixer::MixerIndexes;
using mixer::MixerKind;

std::string Capitals(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// How an entry's line and control are found: by kind first, then by a name fragment (in
// the control names, for the line too: a line's name begins its controls' names).
struct Search {
    MixerKind destination;
    MixerKind lineKind;
    const char* lineFragment;  // in capitals; null for none
    MixerKind controlKind;
    // Also checked against a control found by kind: a name without the fragment sends FindControl
    // on to a search through the names on the line.
    const char* controlFragment;  // in capitals; null for none
};

// Whether any control name of the selected line passes `test`.
bool AnyControl(MixerControl& m, const std::function<bool(const std::string&)>& test) {
    // The loop moves the selection, so the line is noted first. On a match the matching control
    // stays selected, which FindControl hands on to Fill; without one the selection ends on the
    // last control tried.
    const MixerIndexes line = m.Selected();
    for (std::int32_t c = 0; c < m.ControlCount(); ++c) {
        m.SelectByIndexes({line.destination, line.line, c});
        if (test(m.ControlName())) {
            return true;
        }
    }
    return false;
}

// A kind match is enough by itself; the names are tried only when there is none and the entry has
// a fragment. With "LIN", a line that has a control named "Line Volume" would match.
bool FindLine(MixerControl& m, const Search& s) {
    if (m.SearchByKind(s.lineKind).line >= 0) {
        return true;
    }
    if (s.lineFragment == nullptr) {
        return false;
    }
    for (std::int32_t l = 0; l < m.LineCount(); ++l) {
        m.SelectLine(l);
        if (AnyControl(m,
                       [&](const std::string& name) { return Contains(Capitals(name), s.lineFragment); })) {
            // AnyControl left one of the line's controls selected, so the line is selected anew
            // before FindControl searches it.
            m.SelectLine(l);
            return true;
        }
    }
    return false;
}

// Without a fragment the kind decides alone. With one, both must fit; otherwise the first control
// of the line whose name has the fragment is taken, whatever its kind.
bool FindControl(MixerControl& m, const Search& s) {
    if (m.SearchByKind(s.controlKind).control >= 0 &&
        (s.controlFragment == nullptr || Contains(Capitals(m.ControlName()), s.controlFragment))) {
        return true;
    }
    return s.controlFragment != nullptr && AnyControl(m, [&](const std::string& name) {
               return Contains(Capitals(name), s.controlFragment);
           });
}

// The entry at the selected control: its indexes, its name and its current value.
void Fill(MixerControl& m, MixerControlRef& entry, bool levelAsSwitch = false) {
    const MixerIndexes at = m.Selected();
    const bool isSwitch = m.ControlIsSwitch();
    const std::int32_t value = m.GetValue(0);
    entry.destination = static_cast<std::int16_t>(at.destination);
    entry.line = static_cast<std::uint16_t>(at.line);
    entry.control = static_cast<std::int16_t>(at.control);
    entry.identification = m.ControlName();
    if (isSwitch) {
        entry.value = static_cast<float>(value);
    } else if (levelAsSwitch) {
        // Used for a boost that is a gain: a raw 30000 becomes 1, so the dialog's check box can
        // show it.
        entry.value = value > 0 ? 1.0f : 0.0f;
    } else {
        entry.value = static_cast<float>(value / 655.35);
    }
}

void SearchEntry(MixerControl& m, MixerControlRef& entry, const Search& s) {
    try {
        if (m.SearchByKind(s.destination).destination >= 0 && FindLine(m, s) && FindControl(m, s)) {
            Fill(m, entry);
        }
    } catch (const MixerError&) {
        // Fill writes the line before it reads the name, so an error between the two would
        // otherwise leave a half-filled entry marked as found.
        entry.line = kControlNotFound;  // a mixer without this device or control
    }
}

// Every control of every line of every destination, until `test` (given the selected
// control) says stop.
bool EachControl(MixerControl& m, const std::function<bool()>& test) {
    for (std::int32_t d = 0; d < m.DestinationCount(); ++d) {
        m.SelectDestination(d);
        for (std::int32_t l = 0; l < m.LineCount(); ++l) {
            m.SelectLine(l);
            for (std::int32_t c = 0; c < m.ControlCount(); ++c) {
                m.SelectByIndexes({d, l, c});
                if (test()) {
                    return true;
                }
            }
        }
    }
    return false;
}

// The boost: a boost control, or a name with "AGC", "ain", "20" or "oost" (letter case
// mattering, so Gain and Boost match).
bool FindBoost(MixerControl& m, MixerControlRef& entry) {
    try {
        const bool found = EachControl(m, [&m] {
            const std::string name = m.ControlName();
            const MixerIndexes at = m.Selected();
            // The kind search moves the selection, so the control's indexes are taken first and
            // selected again afterwards; the walk and Fill depend on that.
            const bool isBoost = m.SearchByKind(MixerKind::kMicBoostControl) == at;
            m.SelectByIndexes(at);
            return isBoost || Contains(name, "AGC") || Contains(name, "ain") || Contains(name, "20") ||
                   Contains(name, "oost");
        });
        if (found) {
            Fill(m, entry, true);
        }
        return found;
    } catch (const MixerError&) {
        return false;
    }
}

}  // namespace

SoundControls::SoundControls(mixer::MixerControl& inputMixer, mixer::MixerControl& outputMixer,
                             std::int32_t osMajorVersion)
    : input_(inputMixer), output_(outputMixer), boostMixer_(&inputMixer), osMajorVersion_(osMajorVersion) {}

void SoundControls::SetUpSoundControls() {
    if (osMajorVersion_ >= 6) {
        SetUpVistaSoundControls();
        return;
    }
    SetUpMixerEntries();
}

void SoundControls::SetUpVistaSoundControls() {
    MixerControlRef& volume = table_[kMasterLevel];
    MixerControlRef& mute = table_[kMasterMute];
    volume.line = kControlNotFound;
    mute.line = kControlNotFound;
    try {
        output_.SearchByKind(MixerKind::kSpeakersDestination);
        const std::int32_t destination = output_.Selected().destination;
        for (std::int32_t d = 0; d < output_.LineCount(); ++d) {
            output_.SelectLine(d);
            for (std::int32_t c = 0; c < output_.ControlCount(); ++c) {
                output_.SelectByIndexes({destination, d, c});
                const std::string name = Capitals(output_.ControlName());
                // Later matches overwrite earlier ones: the last control of each kind wins.
                for (MixerControlRef* entry :
                     {Contains(name, "VOL") ? &volume : nullptr, Contains(name, "MUT") ? &mute : nullptr}) {
                    if (entry != nullptr) {
                        Fill(output_, *entry);
                        // Replaces the percentage Fill stored with the raw reading, so full volume
                        // is 65535 here, not 100.
                        entry->value = static_cast<float>(output_.GetValue(0));
                    }
                }
            }
        }
    } catch (const MixerError&) {
        // No output mixer device: the speaker controls stay not found.
    }
}

void SoundControls::SetUpMixerEntries() {
    for (MixerControlRef& entry : table_) {
        // Start from empty entries, so that a control missing from the present mixers can't keep
        // the indexes of an earlier search.
        entry = MixerControlRef{};
    }
    const MixerKind in = MixerKind::kWaveInDestination;
    const MixerKind out = MixerKind::kSpeakersDestination;
    const MixerKind mic = MixerKind::kMicrophoneSource;
    const MixerKind line = MixerKind::kLineInSource;
    const MixerKind wave = MixerKind::kWaveOutSource;
    const MixerKind volume = MixerKind::kVolumeControl;
    const MixerKind muted = MixerKind::kMuteControl;
    const MixerKind select = MixerKind::kSelectControl;

    SearchEntry(input_, table_[kMicRecordLevel], {in, mic, nullptr, volume, nullptr});
    SearchEntry(input_, table_[kMicSelect], {in, mic, nullptr, select, nullptr});
    SearchEntry(input_, table_[kLineRecordLevel], {in, line, "LIN", volume, nullptr});
    SearchEntry(input_, table_[kLineSelect], {in, line, "LIN", select, nullptr});

    // Unlike the playback mutes, a missing boost must read 2, since the dialog enables its box by
    // the value and not by found().
    table_[kBoost].value = 2.0f;
    // Set back on each run, as the previous one may have found the boost on the output mixer; that
    // mixer is searched only when the input one has no match.
    boostMixer_ = &input_;
    if (!FindBoost(input_, table_[kBoost]) && FindBoost(output_, table_[kBoost])) {
        boostMixer_ = &output_;
    }

    SetUpVistaSoundControls();  // the master level and mute: the speaker entries
    if (table_[kMasterLevel].found()) {
        // The speaker search stored a raw value, and the mixer path wants a percentage: 65535
        // becomes 100. The mute stays as read.
        table_[kMasterLevel].value = static_cast<float>(table_[kMasterLevel].value / 655.35);
    }
    SearchEntry(output_, table_[kWaveLevel], {out, wave, "WAV", volume, nullptr});
    SearchEntry(output_, table_[kWaveMute], {out, wave, "WAV", muted, nullptr});
    SearchEntry(output_, table_[kMicPlayLevel], {out, mic, nullptr, volume, nullptr});
    SearchEntry(output_, table_[kMicPlayMute], {out, mic, nullptr, muted, nullptr});
    SearchEntry(output_, table_[kLinePlayLevel], {out, line, "LIN", volume, nullptr});
    SearchEntry(output_, table_[kLinePlayMute], {out, line, "LIN", muted, "MUT"});

    MixerControlRef& monitor = table_[kMonitor];
    monitor.value = 2.0f;
    try {
        if (input_.SearchByKind(in).destination >= 0) {
            const std::int32_t d = input_.Selected().destination;
            // The break below leaves only the inner loop; found() in this condition ends the outer
            // one, so the first "MUT" control of the recording destination is kept.
            for (std::int32_t l = 0; l < input_.LineCount() && !monitor.found(); ++l) {
                input_.SelectLine(l);
                for (std::int32_t c = 0; c < input_.ControlCount(); ++c) {
                    input_.SelectByIndexes({d, l, c});
                    if (Contains(Capitals(input_.ControlName()), "MUT")) {
                        Fill(input_, monitor);
                        break;
                    }
                }
            }
        }
    } catch (const MixerError&) {
        monitor.line = kControlNotFound;
    }
}

}  // namespace qm::levels
