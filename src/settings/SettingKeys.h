#pragma once
// The one table of every section and key of the settings store, each key with the default
// text its reader uses when the key does not exist. Callers name a key and its default only
// through this table. A key that two readers read with different defaults has one entry per
// reader (for example kLevel and kLevelSecondRead).

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "common/SampleRates.h"

namespace qm::settings {

inline constexpr std::string_view kSoundCardSection = "SoundCard";
inline constexpr std::string_view kSettingsSection = "Settings";
inline constexpr std::string_view kSignalGeneratorSection = "Signal Generator";
inline constexpr std::string_view kWindowsSection = "Windows";
inline constexpr std::string_view kCalibrationSection = "Calibration";

// A (section, key) of the store and the default text of its reader. A plain value without
// allocation: built keys ("THD 3", "frmMain Left") keep their text in the object itself.
class SettingKey {
  public:
    static constexpr std::size_t kMaxKeyLength = 56;  // a device identifier with a word each side

    constexpr SettingKey(std::string_view section, std::string_view key, std::string_view defaultText)
        : SettingKey(section, key, {}, defaultText) {}

    // The key `stem` followed directly by `suffix`. Throws std::length_error when the two
    // together are longer than kMaxKeyLength.
    constexpr SettingKey(std::string_view section, std::string_view stem, std::string_view suffix,
                         std::string_view defaultText)
        : section_(section), defaultText_(defaultText) {
        if (stem.size() + suffix.size() > kMaxKeyLength) {
            throw std::length_error("settings key too long");
        }
        for (char c : stem) {
            key_[length_++] = c;
        }
        for (char c : suffix) {
            key_[length_++] = c;
        }
    }

    constexpr std::string_view section() const { return section_; }
    constexpr std::string_view key() const { return {key_.data(), length_}; }
    constexpr std::string_view defaultText() const { return defaultText_; }

  private:
    std::string_view section_;
    std::array<char, kMaxKeyLength> key_{};
    std::size_t length_ = 0;
    std::string_view defaultText_;
};

// ---- "SoundCard": sound devices and sample rate ----

// Identifiers of the capture and output devices (brace-enclosed GUID texts). Their default
// is the identifier of entry 2 of the device list, known only at run time: the reader passes
// it to ReadSetting in place of the empty default text here.
inline constexpr SettingKey kInput{kSoundCardSection, "Input", ""};
inline constexpr SettingKey kOutput{kSoundCardSection, "Output", ""};

// An index into kSampleRates. Start-up reads it with a default that depends on the system's
// major version (SampleRateAtStartUp); the device dialog reads it with default "1".
inline constexpr SettingKey kSampleRateStartUpBelow6{kSoundCardSection, "SampleRate", "1"};
inline constexpr SettingKey kSampleRateStartUp6OrAbove{kSoundCardSection, "SampleRate", "2"};
inline constexpr SettingKey kSampleRateDeviceDialog{kSoundCardSection, "SampleRate", "1"};
constexpr const SettingKey& SampleRateAtStartUp(std::int32_t osMajorVersion) {
    return osMajorVersion < 6 ? kSampleRateStartUpBelow6 : kSampleRateStartUp6OrAbove;
}
// Sample rate in Hz of each stored index: the program's table of rates.
using qm::kSampleRates;
// The index stored when start-up finds one outside the table (22050 Hz).
inline constexpr std::string_view kSampleRateResetText = "3";

// The streams' sample format: "16", "24" (in 32-bit words) or "32f" (float); start-up and
// every restart of the streams read it, the device dialog writes it. Absent or unknown: 16.
inline constexpr SettingKey kSampleFormat{kSoundCardSection, "SampleFormat", "16"};

// Written as an empty text by the fatal-error window; never read.
inline constexpr SettingKey kLineInput{kSoundCardSection, "LineInput", ""};
// Copied into the error log; nobody writes it.
inline constexpr SettingKey kThreeMixers{kSoundCardSection, "ThreeMixers", "False"};

// ---- "Settings": meter options and level snapshots ----

// State of chkAuto, "1" or "0".
inline constexpr SettingKey kAuto{kSettingsSection, "Auto", "1"};
// State of chkBaseline as number text with a leading blank, " 1" or " 0".
inline constexpr SettingKey kBaseline{kSettingsSection, "Baseline", "0"};

inline constexpr int kBaselineOrders = 8;  // index i = 0..7 is order i + 1 (harmonic i + 2)
// "THD i" and "DB i": captured baseline THD in percent and harmonic level in dB of index i,
// as number text with a leading blank when not negative. Throw std::out_of_range when i is
// not 0..7.
SettingKey ThdKey(int index);
SettingKey DbKey(int index);

// Level snapshots: of the input mixer device, of the output mixer device, of the endpoints.
inline constexpr SettingKey kSoundCard{kSettingsSection, "SoundCard", ""};
inline constexpr SettingKey kOutSoundCard{kSettingsSection, "OutSoundCard", ""};
inline constexpr SettingKey kVistaSoundCard{kSettingsSection, "VistaSoundCard", ""};
// The standard readings' conventions (Setup > Standard Readings): the band by its option's name
// ("20k", "22k", "40k", "80k", "full"), the 400 Hz high-pass ("1" on, "0" off), the weighting of
// the noise and SNR ("none", "a", "ccir468") and THD+N's reference ("fundamental", "total"). An
// unknown text reads as the default.
inline constexpr SettingKey kReadingsBandwidth{kSettingsSection, "ReadingsBandwidth", "20k"};
inline constexpr SettingKey kReadingsHighPass{kSettingsSection, "ReadingsHighPass400", "0"};
inline constexpr SettingKey kReadingsWeighting{kSettingsSection, "ReadingsWeighting", "none"};
inline constexpr SettingKey kReadingsThdnReference{kSettingsSection, "ReadingsThdnReference", "fundamental"};

// ---- "Signal Generator": the generator's state (the whole section is rewritten on every
// memory save) ----

// Level slider value; start-up reads it twice, the second time with default "50".
inline constexpr SettingKey kLevel{kSignalGeneratorSection, "Level", "-50"};
inline constexpr SettingKey kLevelSecondRead{kSignalGeneratorSection, "Level", "50"};
// Waveform index of cmbType; written, never read.
inline constexpr SettingKey kToneType{kSignalGeneratorSection, "ToneType", ""};
// State of chkMuteOutput as number text with a leading blank.
inline constexpr SettingKey kMuteMeter{kSignalGeneratorSection, "MuteMeter", " 1"};
// TPDF dither at the output's one rounding ("Setup" > "Dither Output"): "1" on, "0" off. Kept when
// the section is rewritten.
inline constexpr SettingKey kDither{kSignalGeneratorSection, "Dither", "0"};
// "On the Meter's Bins" (chkMeterBins on the generator page): the current signal and the memory's
// fixed tones play on the even bin of the meter's block nearest their frequency: "1" on, "0" off.
// Kept when the section is rewritten.
inline constexpr SettingKey kMeterBins{kSignalGeneratorSection, "OnMeterBins", "0"};
inline constexpr SettingKey kCurrentSignalStart{kSignalGeneratorSection, "Current Signal Start", "1000"};
inline constexpr SettingKey kCurrentSignalEnd{kSignalGeneratorSection, "Current Signal End", "20"};
inline constexpr SettingKey kCurrentSignalSweepTime{kSignalGeneratorSection, "Current Signal Sweep Time",
                                                    "0"};
inline constexpr SettingKey kCurrentSignalSweep{kSignalGeneratorSection, "Current Signal Sweep", "False"};
inline constexpr SettingKey kCurrentSignalType{kSignalGeneratorSection, "Current Signal Type", "0"};
inline constexpr SettingKey kCurrentSignalLoop{kSignalGeneratorSection, "Current Signal Loop", "False"};
inline constexpr SettingKey kCurrentSignalLoopIncrement{kSignalGeneratorSection,
                                                        "Current Signal Loop Increment", "0"};
inline constexpr SettingKey kNumberOfTones{kSignalGeneratorSection, "NumberOfTones", "0"};

// Stored signal n = 1..8 of the signal memory: the key is the fixed text followed directly by
// the digits of n. Start-up and Start Memory read some of them with different defaults.
inline constexpr int kMemorySignals = 8;
enum class MemoryReader { kStartUp, kStartMemory };
// Each throws std::out_of_range when n is not 1..8.
SettingKey MemorySignalStartKey(int n, MemoryReader reader);          // "1000" / "1"
SettingKey MemorySignalEndKey(int n, MemoryReader reader);            // "0" / "1"
SettingKey MemorySignalSweepTimeKey(int n);                           // "0"
SettingKey MemorySignalSweepKey(int n);                               // "False"
SettingKey MemorySignalTypeKey(int n);                                // "0"
SettingKey MemorySignalLoopKey(int n, MemoryReader reader);           // "0" / "False"
SettingKey MemorySignalSelectedKey(int n);                            // "False"
SettingKey MemorySignalLoopIncrementKey(int n, MemoryReader reader);  // "0" / "1000"

// ---- "Windows": window state ----

// Selected tab of TabStrip1: "0" meter, "1" function generator.
inline constexpr SettingKey kLastTab{kWindowsSection, "LastTab", "0"};

// Names of the windows that remember their position.
inline constexpr std::string_view kFrmMain = "frmMain";
inline constexpr std::string_view kFrmDevices = "frmDevices";
inline constexpr std::string_view kFrmSound = "frmSound";
inline constexpr std::string_view kFrmSoundVista = "frmSoundVista";
// window name + " Left" / " Top": the window's edges in twips, default "-1" (no position).
// Throw std::length_error for a window name longer than the key can hold.
SettingKey WindowLeftKey(std::string_view windowName);
SettingKey WindowTopKey(std::string_view windowName);

// ---- This platform's commands and the built-in card ----

// Command lines started as separate programs, split into words and run without a shell. An
// empty text (the default) takes the program's built-in choice.
// The sound-system diagnostics written to "Tarvi DirectX Test.txt".
inline constexpr SettingKey kDiagnosticsCommand{kSettingsSection, "DiagnosticsCommand", ""};
// The system mixer for the output and the input device; %1 stands for the mixer index.
inline constexpr SettingKey kOutputMixerCommand{kSettingsSection, "Output Mixer Command", ""};
inline constexpr SettingKey kInputMixerCommand{kSettingsSection, "Input Mixer Command", ""};
// The system-information tool of the about box.
inline constexpr SettingKey kSystemInfoCommand{kSettingsSection, "System Info Command", ""};
// The built-in loopback card's model of a device under test; empty for its defaults.
inline constexpr SettingKey kLoopbackModel{kSoundCardSection, "LoopbackModel", ""};
// A file to which the built-in card writes every frame it plays (a test aid); empty for none.
inline constexpr SettingKey kLoopbackRecording{kSoundCardSection, "LoopbackRecording", ""};

// ---- "Calibration": volts at full scale per device, and the load (CalibrationSettings) ----

// "Input {device} Left" / "Input {device} Right": volts RMS of a full-scale sine at the capture
// device's channel (0 left, 1 right); "Output {device}": volts RMS of a full-scale sine at the
// output device; "Load {device}": the load in ohms across the capture device's input. " 0"
// and anything not above 0 mean not calibrated. Throw std::length_error for an identifier
// longer than a 38-character GUID text and a few more.
SettingKey InputCalibrationKey(std::string_view device, int channel);
SettingKey OutputCalibrationKey(std::string_view device);
SettingKey LoadKey(std::string_view device);

// The local HTTP/JSON interface of the window (Setup > Remote Control...): "1" listening, "0"
// not; the port it listens at.
inline constexpr SettingKey kRemoteEnabled{kSettingsSection, "Remote Control", "0"};
inline constexpr SettingKey kRemotePort{kSettingsSection, "Remote Control Port", "8765"};

// View > Dark Plots: "1" every plot in the dark theme, "0" in the light one.
inline constexpr SettingKey kDarkPlots{kSettingsSection, "Dark Plots", "0"};

// View > Large Readout...: the units of its distortion ("%" or "dB") and of its level ("dBFS",
// or on a calibrated input "dBV", "dBu" or "V").
inline constexpr SettingKey kLargeReadoutDistortionUnit{kSettingsSection, "Large Readout Distortion Unit",
                                                        "%"};
inline constexpr SettingKey kLargeReadoutLevelUnit{kSettingsSection, "Large Readout Level Unit", "dBFS"};
// The measurement library that --store and --library-list use when no --library is given: a
// postgresql:// address (never with a password in it) or sqlite:PATH; empty for the user's
// own file in the data folder.
inline constexpr SettingKey kLibraryAddress{"Library", "Address", ""};

}  // namespace qm::settings
