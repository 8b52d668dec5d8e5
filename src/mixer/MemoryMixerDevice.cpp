/*
 * Simulates a mixer device with a fixed layout and a map from {destination, line, control} to one
 * value per channel. The constructor derives the map from the layout, and Read and Write work on
 * the map alone, so indexes outside the layout find no entry and throw. Find turns names into the
 * indexes these two take, and CodecLayout supplies a ready layout for the constructor.
 */
#include "mixer/MemoryMixerDevice.h"

#include <tuple>

namespace qm::mixer {
namespace {

constexpr std::int32_t kDefaultLevel = 49151;  // 75 % of 65535

// Volume is control 0 and mute control 1, both with two channels; controls added by the caller
// follow from 2.
MixerLineInfo PlaybackLine(const std::string& name, MixerKind kind) {
    return {name,
            kind,
            {{name + " Volume", MixerKind::kVolumeControl, false, 2},
             {name + " Mute", MixerKind::kMuteControl, true, 2}}};
}

}  // namespace

MemoryMixerDevice::MemoryMixerDevice(std::string name, MixerLayout layout)
    : name_(std::move(name)), layout_(std::move(layout)) {
    for (std::size_t d = 0; d < layout_.size(); ++d) {
        for (std::size_t l = 0; l < layout_[d].lines.size(); ++l) {
            const auto& controls = layout_[d].lines[l].controls;
            for (std::size_t c = 0; c < controls.size(); ++c) {
                // Switches start at 0 and levels at the default, once per channel: in CodecLayout,
                // "Mic Volume" at {1, 0, 0} gets {49151, 49151} and "Mic Boost" at {1, 0, 2} gets
                // {0}.
                values_[{static_cast<std::int32_t>(d), static_cast<std::int32_t>(l),
                         static_cast<std::int32_t>(c)}] =
                    std::vector<std::int32_t>(static_cast<std::size_t>(controls[c].channels),
                                              controls[c].isSwitch ? 0 : kDefaultLevel);
            }
        }
    }
}

MixerLayout MemoryMixerDevice::CodecLayout() {
    MixerLineInfo master = PlaybackLine("Master", MixerKind::kOtherSource);
    // Mono, unlike the volume and mute before them, so their value vectors hold one element.
    master.controls.push_back({"Bass", MixerKind::kBassControl, false, 1});
    master.controls.push_back({"Treble", MixerKind::kTrebleControl, false, 1});
    MixerDestinationInfo playback{
        "Playback",
        MixerKind::kSpeakersDestination,
        {PlaybackLine("Wave", MixerKind::kWaveOutSource), PlaybackLine("Line", MixerKind::kLineInSource),
         PlaybackLine("Mic", MixerKind::kMicrophoneSource), master}};
    MixerLineInfo mic{"Mic",
                      MixerKind::kMicrophoneSource,
                      {{"Mic Volume", MixerKind::kVolumeControl, false, 2},
                       {"Mic Select", MixerKind::kSelectControl, true, 1},
                       {"Mic Boost", MixerKind::kMicBoostControl, true, 1}}};
    MixerLineInfo line{"Line",
                       MixerKind::kLineInSource,
                       {{"Line Volume", MixerKind::kVolumeControl, false, 2},
                        {"Line Select", MixerKind::kSelectControl, true, 1}}};
    // Has no select control, so DeviceMixer::SetRecordSource refuses this line.
    MixerLineInfo capture{"Capture",
                          MixerKind::kOtherSource,
                          {{"Capture Volume", MixerKind::kVolumeControl, false, 2},
                           {"Capture Mute", MixerKind::kMuteControl, true, 2}}};
    // The order here sets the line indexes: 0 for mic, 1 for line, 2 for capture.
    MixerDestinationInfo recording{"Capture", MixerKind::kWaveInDestination, {mic, line, capture}};
    return {playback, recording};
}

std::vector<std::int32_t> MemoryMixerDevice::Read(const MixerIndexes& at) {
    const auto found = values_.find({at.destination, at.line, at.control});
    if (found == values_.end()) {
        throw MixerError("No control at these indexes");
    }
    return found->second;
}

void MemoryMixerDevice::Write(const MixerIndexes& at, const std::vector<std::int32_t>& values) {
    const auto found = values_.find({at.destination, at.line, at.control});
    // The number of values must equal the control's channels; a mismatch throws the same error as
    // unknown indexes and stores nothing.
    if (found == values_.end() || found->second.size() != values.size()) {
        throw MixerError("No control at these indexes");
    }
    // Stored before the listener runs, so a listener that reads the device sees the new values. It
    // is told of each successful write, even one that changes nothing.
    found->second = values;
    if (listener_) {
        listener_(at, values);
    }
}

// Gives the first control whose three names match exactly: "Capture", "Line", "Line Select" in
// CodecLayout is {1, 1, 1}. Where a destination or line name repeats, the search goes on into the
// later ones. Without a match the result is default indexes, not an exception.
MixerIndexes MemoryMixerDevice::Find(const std::string& destination, const std::string& line,
                                     const std::string& control) const {
    for (std::size_t d = 0; d < layout_.size(); ++d) {
        if (layout_[d].name != destination) {
            continue;
        }
        for (std::size_t l = 0; l < layout_[d].lines.size(); ++l) {
            if (layout_[d].lines[l].name != line) {
                continue;
            }
            const auto& controls = layout_[d].lines[l].controls;
            for (std::size_t c = 0; c < controls.size(); ++c) {
                if (controls[c].name == control) {
                    return {static_cast<std::int32_t>(d), static_cast<std::int32_t>(l),
                            static_cast<std::int32_t>(c)};
                }
            }
        }
    }
    return {};
}

}  // namespace qm::mixer
