#pragma once
// One mixer control: the system mixer's devices, destinations, lines and controls, their
// values, the record source and snapshots of a device's levels. The main window has two
// (InputMixer and OutputMixer). The ALSA simple-mixer API implements it; tests use an
// in-memory mixer. Called only from the window's thread; a failing operation throws
// MixerError.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qm::mixer {

class MixerError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What a search by kind looks for.
enum class MixerKind {
    kSpeakersDestination,
    kWaveInDestination,
    kLineInSource,
    kMicrophoneSource,
    kCdSource,
    kWaveOutSource,
    kVolumeControl,
    kMuteControl,
    kOnOffControl,
    kBassControl,
    kTrebleControl,
    kMicBoostControl,
};

struct MixerIndexes {
    std::int32_t destination = -1;
    std::int32_t line = -1;
    std::int32_t control = -1;
};

class MixerControl {
  public:
    virtual ~MixerControl() = default;

    virtual std::int32_t DeviceCount() = 0;
    virtual void SelectDevice(std::int32_t index) = 0;  // from 0
    // The selected device's name, a prefix of the sound device's description.
    virtual std::string DeviceName() = 0;

    virtual std::int32_t LineCount() = 0;
    virtual void SelectLine(std::int32_t index) = 0;
    virtual std::int32_t ControlCount() = 0;
    virtual void SelectControl(std::int32_t index) = 0;
    virtual void SelectByIndexes(const MixerIndexes& indexes) = 0;
    virtual std::string ControlName() = 0;
    // Indexes of the first match; -1 fields when there is none.
    virtual MixerIndexes SearchByKind(MixerKind kind) = 0;

    // Level 0..65535, or a switch 0 or 1; channel 0 or 1.
    virtual std::int32_t GetValue(std::int32_t channel) = 0;
    virtual void SetValue(std::int32_t value, std::int32_t channel) = 0;
    virtual void Apply() = 0;  // the set values reach the device

    virtual void SetRecordSource(std::int32_t line) = 0;

    // A text holding all levels of the selected device, and putting them back.
    virtual std::string TakeSnapshot() = 0;
    virtual void ApplySnapshot(const std::string& snapshot) = 0;
};

}  // namespace qm::mixer
