/*
 * Carries out every mixer operation on one selected device through a chain of indexes:
 * destination, line, control. Device(), Destination(), Line() and Control() each resolve the level
 * above first and throw MixerError when it is absent, so SelectDevice has to succeed before other
 * calls on the device. Selection methods check their index, then go through Select, which settles
 * the remaining levels. SetValue gathers channel values in pending_ and Apply writes them in one
 * go, while GetValue reads the device directly.
 */
#include "mixer/DeviceMixer.h"

#include <algorithm>

#include "mixer/MixerSnapshot.h"

namespace qm::mixer {
namespace {

template <typename T>
std::int32_t Count(const std::vector<T>& items) {
    return static_cast<std::int32_t>(items.size());
}

// Tests the signed index before the cast, so the -1 of an empty level ends in a MixerError. The
// result refers into the given vector and is valid only as long as that vector is unchanged.
template <typename T>
const T& Item(const std::vector<T>& items, std::int32_t index, const char* what) {
    if (index < 0 || index >= Count(items)) {
        throw MixerError(std::string("No ") + what + " " + std::to_string(index));
    }
    return items[static_cast<std::size_t>(index)];
}

bool IsDestinationKind(MixerKind kind) {
    return kind == MixerKind::kSpeakersDestination || kind == MixerKind::kWaveInDestination;
}

// A range test: it relies on the source kinds standing together in MixerKind, from kLineInSource
// to kOtherSource.
bool IsLineKind(MixerKind kind) {
    return kind >= MixerKind::kLineInSource && kind <= MixerKind::kOtherSource;
}

void CheckChannel(std::int32_t channel) {
    if (channel != 0 && channel != 1) {
        throw MixerError("No channel " + std::to_string(channel));
    }
}

}  // namespace

DeviceMixer::DeviceMixer(DeviceList list) : list_(std::move(list)) {}

std::int32_t DeviceMixer::DeviceCount() {
    // Replaces only the list. The selected device stays in use through device_, even if the new
    // list no longer holds it.
    devices_ = list_();
    listed_ = true;
    return Count(devices_);
}

void DeviceMixer::SelectDevice(std::int32_t index) {
    // The flag, not an empty devices_, tells that the list was never read, since a list that was
    // read can be empty too.
    if (!listed_) {
        DeviceCount();
    }
    std::shared_ptr<MixerDevice> device = Item(devices_, index, "mixer device");
    device->Layout();  // a device that cannot be read is not selected
    device_ = std::move(device);
    // Needed besides Select, which keeps pending_ when the indexes are equal: going from {0, 0, 0}
    // on one device to {0, 0, 0} on another would carry the held values over.
    pending_.clear();
    Select({0, 0, 0});
}

std::string DeviceMixer::DeviceName() {
    return Device().Name();
}

std::int32_t DeviceMixer::DestinationCount() {
    return Count(Device().Layout());
}

void DeviceMixer::SelectDestination(std::int32_t index) {
    // Called for its range check alone; a bad index throws before the selection changes.
    Item(Device().Layout(), index, "destination");
    Select({index, 0, 0});
}

MixerIndexes DeviceMixer::Selected() {
    Device();
    return selected_;
}

std::int32_t DeviceMixer::LineCount() {
    return Count(Destination().lines);
}

void DeviceMixer::SelectLine(std::int32_t index) {
    Item(Destination().lines, index, "line");
    Select({selected_.destination, index, 0});
}

std::int32_t DeviceMixer::ControlCount() {
    return Count(Line().controls);
}

void DeviceMixer::SelectControl(std::int32_t index) {
    Item(Line().controls, index, "control");
    Select({selected_.destination, selected_.line, index});
}

// All three indexes are checked before Select, so a failure leaves the selection as it was. Unlike
// SelectLine, this refuses a line without controls.
void DeviceMixer::SelectByIndexes(const MixerIndexes& indexes) {
    const MixerLineInfo& line =
        Item(Item(Device().Layout(), indexes.destination, "destination").lines, indexes.line, "line");
    Item(line.controls, indexes.control, "control");
    Select(indexes);
}

std::string DeviceMixer::ControlName() {
    return Control().name;
}

bool DeviceMixer::ControlIsSwitch() {
    return Control().isSwitch;
}

// The kind decides the scope: destinations of the device, lines of the selected destination, or
// controls of the selected line. Searches therefore narrow step by step: with
// MemoryMixerDevice::CodecLayout, speakers gives {0, 0, 0}, then microphone {0, 2, 0}, then mute
// {0, 2, 1}. The first match is selected; without one the selection stays and default indexes are
// returned.
MixerIndexes DeviceMixer::SearchByKind(MixerKind kind) {
    const MixerLayout& layout = Device().Layout();
    if (IsDestinationKind(kind)) {
        for (std::int32_t d = 0; d < Count(layout); ++d) {
            if (layout[static_cast<std::size_t>(d)].kind == kind) {
                Select({d, 0, 0});
                return selected_;
            }
        }
    } else if (IsLineKind(kind)) {
        const auto& lines = Destination().lines;
        for (std::int32_t l = 0; l < Count(lines); ++l) {
            if (lines[static_cast<std::size_t>(l)].kind == kind) {
                Select({selected_.destination, l, 0});
                return selected_;
            }
        }
    } else {
        const auto& controls = Line().controls;
        for (std::int32_t c = 0; c < Count(controls); ++c) {
            if (controls[static_cast<std::size_t>(c)].kind == kind) {
                Select({selected_.destination, selected_.line, c});
                return selected_;
            }
        }
    }
    return {};
}

std::int32_t DeviceMixer::GetValue(std::int32_t channel) {
    CheckChannel(channel);
    // Throws when no control is selected, before the device is asked.
    Control();
    const std::vector<std::int32_t> values = Device().Read(selected_);
    // A mono control answers for both channels: with one value, channel 1 is brought down to index
    // 0.
    return values.at(std::min<std::size_t>(static_cast<std::size_t>(channel), values.size() - 1));
}

void DeviceMixer::SetValue(std::int32_t value, std::int32_t channel) {
    CheckChannel(channel);
    const MixerControlInfo& info = Control();
    // The first set starts from the device's values, so Apply keeps the channel that was not set:
    // {49151, 49151} with 1000 on channel 0 becomes {1000, 49151}.
    if (pending_.empty()) {
        pending_ = Device().Read(selected_);
    }
    // A channel the control lacks, such as 1 on a mono control, changes nothing.
    if (channel < static_cast<std::int32_t>(pending_.size())) {
        pending_[static_cast<std::size_t>(channel)] =
            info.isSwitch ? (value != 0 ? 1 : 0) : std::clamp(value, 0, kMixerLevelMax);
    }
}

void DeviceMixer::Apply() {
    Control();
    if (pending_.empty()) {
        return;
    }
    std::vector<std::int32_t> values;
    // Empties pending_ before the write, so values whose write throws are not held for the next
    // Apply.
    values.swap(pending_);
    Device().Write(selected_, values);
}

void DeviceMixer::SetRecordSource(std::int32_t line) {
    const MixerLayout& layout = Device().Layout();
    const auto recording = std::find_if(layout.begin(), layout.end(), [](const MixerDestinationInfo& d) {
        return d.kind == MixerKind::kWaveInDestination;
    });
    if (recording == layout.end()) {
        throw MixerError("The mixer device has no recording destination");
    }
    const auto destination = static_cast<std::int32_t>(recording - layout.begin());
    const auto selectOf = [&](std::int32_t l) -> std::int32_t {
        const auto& controls = recording->lines[static_cast<std::size_t>(l)].controls;
        for (std::int32_t c = 0; c < Count(controls); ++c) {
            if (controls[static_cast<std::size_t>(c)].kind == MixerKind::kSelectControl) {
                return c;
            }
        }
        return -1;
    };
    // Must precede selectOf, which indexes the lines unchecked.
    Item(recording->lines, line, "line");
    const std::int32_t chosen = selectOf(line);
    // Refused before any write, so the current source stays on.
    if (chosen < 0) {
        throw MixerError("Line " + std::to_string(line) + " cannot be a record source");
    }
    // The others go off first, so a card whose sources exclude each other ends on the chosen.
    for (std::int32_t l = 0; l < Count(recording->lines); ++l) {
        const std::int32_t c = selectOf(l);
        if (l != line && c >= 0) {
            const MixerIndexes at{destination, l, c};
            // The read serves only to get the number of channels to write.
            Device().Write(at, std::vector<std::int32_t>(Device().Read(at).size(), 0));
        }
    }
    const MixerIndexes at{destination, line, chosen};
    Device().Write(at, std::vector<std::int32_t>(Device().Read(at).size(), 1));
    pending_.clear();
}

std::string DeviceMixer::TakeSnapshot() {
    return TakeMixerSnapshot(Device());
}

void DeviceMixer::ApplySnapshot(const std::string& snapshot) {
    ApplyMixerSnapshot(Device(), snapshot);
    // Values held from before would otherwise overwrite the restored ones at the next Apply.
    pending_.clear();
}

MixerDevice& DeviceMixer::Device() {
    if (!device_) {
        throw MixerError("No mixer device is selected");
    }
    return *device_;
}

const MixerDestinationInfo& DeviceMixer::Destination() {
    return Item(Device().Layout(), selected_.destination, "destination");
}

const MixerLineInfo& DeviceMixer::Line() {
    return Item(Destination().lines, selected_.line, "line");
}

const MixerControlInfo& DeviceMixer::Control() {
    return Item(Line().controls, selected_.control, "control");
}

// Indexes past an empty destination or line stay -1 there, so that the value operations
// say no control is selected.
void DeviceMixer::Select(MixerIndexes indexes) {
    const MixerLayout& layout = Device().Layout();
    // Only upper bounds are tested, as the callers pass indexes already known not to be negative.
    // Each branch relies on the one before it to make its own indexing valid.
    if (indexes.destination >= Count(layout)) {
        indexes = {};
    } else if (indexes.line >= Count(layout[static_cast<std::size_t>(indexes.destination)].lines)) {
        indexes.line = -1;
        indexes.control = -1;
    } else if (indexes.control >= Count(layout[static_cast<std::size_t>(indexes.destination)]
                                            .lines[static_cast<std::size_t>(indexes.line)]
                                            .controls)) {
        indexes.control = -1;
    }
    // pending_ does not record which control it belongs to, so it must go when the selection
    // moves; selecting the same control again keeps it.
    if (!(indexes == selected_)) {
        pending_.clear();
    }
    selected_ = indexes;
}

}  // namespace qm::mixer
