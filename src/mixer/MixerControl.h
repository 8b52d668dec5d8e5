#pragma once
// One mixer control: the system mixer's devices, destinations, lines and controls, their
// values, the record source and snapshots of a device's levels. The main window has two
// (InputMixer and OutputMixer). DeviceMixer implements it over devices of the ALSA mixer
// (AlsaMixer) or in memory (MemoryMixer). Called only from the window's thread; a failing
// operation throws MixerError.
//
// Selection: a device holds destinations (playback, recording), a destination holds lines,
// a line holds controls. Selecting a device selects its first destination, line and control;
// selecting a destination or a line selects its first line and control. The value operations
// act on the selected control.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qm::mixer {

class MixerError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What a destination, a line or a control is; a search by kind looks for one of them.
enum class MixerKind {
    kSpeakersDestination,
    kWaveInDestination,
    kLineInSource,
    kMicrophoneSource,
    kCdSource,
    kWaveOutSource,
    kOtherSource,
    kVolumeControl,
    kMuteControl,
    kOnOffControl,
    kSelectControl,  // a line's record-source switch
    kBassControl,
    kTrebleControl,
    kMicBoostControl,
};

struct MixerIndexes {
    std::int32_t destination = -1;
    std::int32_t line = -1;
    std::int32_t control = -1;
    bool operator==(const MixerIndexes&) const = default;
};

inline constexpr std::int32_t kMixerLevelMax = 65535;

class MixerControl {
  public:
    virtual ~MixerControl() = default;

    virtual std::int32_t DeviceCount() = 0;
    virtual void SelectDevice(std::int32_t index) = 0;  // from 0
    // The selected device's name, a prefix of the sound device's description.
    virtual std::string DeviceName() = 0;

    // Destinations of the selected device. A mixer that knows devices only has none.
    virtual std::int32_t DestinationCount() { throw MixerError("This mixer has no destinations"); }
    virtual void SelectDestination(std::int32_t) { throw MixerError("This mixer has no destinations"); }
    // Indexes of the selected destination, line and control.
    virtual MixerIndexes Selected() { throw MixerError("This mixer has no destinations"); }

    // Lines of the selected destination; controls of the selected line.
    virtual std::int32_t LineCount() = 0;
    virtual void SelectLine(std::int32_t index) = 0;
    virtual std::int32_t ControlCount() = 0;
    virtual void SelectControl(std::int32_t index) = 0;
    virtual void SelectByIndexes(const MixerIndexes& indexes) = 0;
    virtual std::string ControlName() = 0;
    // True when the selected control is a switch (values 0 and 1), false for a level.
    virtual bool ControlIsSwitch() { throw MixerError("This mixer has no controls"); }
    // Destination kinds search the device, line kinds the selected destination, control kinds
    // the selected line; the first match is selected and its indexes returned. -1 fields and
    // the selection unchanged when there is none.
    virtual MixerIndexes SearchByKind(MixerKind kind) = 0;

    // Level 0..65535, or a switch 0 or 1; channel 0 or 1 (a mono control has one value for
    // both).
    virtual std::int32_t GetValue(std::int32_t channel) = 0;
    // Held until Apply; a selection of another control drops values not applied. Levels are
    // clamped to 0..65535; any value other than 0 turns a switch on.
    virtual void SetValue(std::int32_t value, std::int32_t channel) = 0;
    virtual void Apply() = 0;  // the set values reach the device

    // The line (of the recording destination) becomes the only record source.
    virtual void SetRecordSource(std::int32_t line) = 0;

    // A text holding all levels of the selected device, and putting them back.
    virtual std::string TakeSnapshot() = 0;
    virtual void ApplySnapshot(const std::string& snapshot) = 0;
};

}  // namespace qm::mixer
