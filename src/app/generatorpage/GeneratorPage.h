#pragma once
// The function-generator page of the main window: the current signal with its sliders and
// boxes, "Start Current", the output level (relative and in dBFS), the two-tone test, the
// lamps, and the signal memory below. It is the instrument session's view of the generator:
// every edit and button of the person is a request to the session, and the page shows what
// the session plays (a 1000.4 Hz tone shows 1000 on the slider and plays 1000.4); a refused
// edit shows the session's reason and changes nothing. The page never writes the tone table.
// Window thread only.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/generatorpage/SignalMemoryPanel.h"
#include "audio/SoundSystem.h"
#include "common/UserMessages.h"
#include "generator/ImdSignal.h"
#include "generator/ToneGenerator.h"
#include "session/GeneratorSession.h"
#include "settings/SettingsStore.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QSlider;

namespace qm::app {

class LampWidget;

// What the page shows or asks beyond itself: the meter page's "Gen On" lamp and mute box, and
// the two-tone test signal that plays (null when it stops).
struct GeneratorPageLinks {
    std::function<void(std::uint32_t rgb)> showGenOn;
    std::function<bool()> muteOutputChecked;
    std::function<void(const generator::ImdTones* tones)> imdPlaying;
    // Setup > Dither Output checked or not, as a person checks it.
    std::function<void(bool on)> setDither;
};

class GeneratorPage : public QWidget, private SignalMemoryHost, private session::GeneratorView {
  public:
    // Shows what `session` plays; the page is the session's view from here on.
    GeneratorPage(generator::ToneGenerator& generator, session::GeneratorSession& session,
                  UserMessages& messages, GeneratorPageLinks links, QWidget* parent = nullptr);

    // The store of the current signal and the memory; null until start-up opens it.
    void SetStore(settings::SettingsStore* store);
    // The play buffer whose volume the level slider sets; null while no device is open.
    // A new buffer plays at the level the page shows from its first block.
    void SetPlayBuffer(audio::PlayBuffer* dsb) {
        dsb_ = dsb;
        playVolume_ = 0;  // a new buffer's own level
        SetPlayVolume();
    }
    // Sets the play buffer's volume back to what the page last set (hundredths of a dB), after
    // something else (the sound-path check) has set it.
    void RestorePlayVolume();
    // A new sample rate: the generator follows it and the frequency sliders end at half of it.
    void SetSampleRate(std::int32_t sampleRate);
    void SetFrequencySlidersMaximum(std::int32_t hz);

    // Start-up: the level, the current signal and the memory from the store.
    void InitGenerator();
    bool CheckEntries() override;
    void SaveCurrentSignal() override;
    void WriteMemoryToRegistry() { memory_->WriteMemoryToRegistry(); }

    // The level slider's volume on the play buffer (an automatic measurement plays at its own).
    void SetPlayVolume();
    // Esc presses the button that stops what plays, if any.
    void PressCancelButton();
    QPushButton* command1() const { return command1_; }
    QPushButton* cmdStartMemory() const { return memory_->cmdStartMemory(); }
    QPushButton* cmdStartImd() const { return cmdStartImd_; }
    // "On the Meter's Bins": the current signal and the memory's fixed tones play on the even
    // bin of the meter's block nearest their frequency (stored; off by default). Checking it
    // from elsewhere (the meter page's offer) runs the same handling as a click.
    bool meterBins() const { return session_.meterBins(); }
    void SetMeterBins(bool on);
    // Called when the setting changes, after the tones have moved.
    void SetMeterBinsChanged(std::function<void(bool on)> changed) { meterBinsChanged_ = std::move(changed); }
    const generator::SweptToneTimer& HiTimer1() const { return generator_.HiTimer1; }
    LampWidget* genLockedLamp() const { return genLocked_; }

  private:
    QWidget* BuildSignalFrame();
    QLayout* BuildRunRow();
    void ConnectSignalControls();

    // Slider notifications: click/scroll (user movement) and change (every value change).
    void StartFreqClick(int value);
    void StartFreqChange(int value);
    void EndFreqClick(int value);
    void EndFreqChange(int value);
    void SweepTimeClick(int value);
    void SweepTimeChange(int value);
    void LevelScroll(int value);
    void ShowLevelText(std::int32_t centiDb);
    void SetSliderQuietly(QSlider* slider, int value);
    void SetTextQuietly(QLineEdit* box, int value);
    void GenFreqTextChanged();
    void GenEndFreqTextChanged();
    void SweepTimeTextChanged();
    // Brings typed values back into their sliders' ranges and shows the limited value.
    void LimitEntries();
    void RecomputeSweepStep();
    // The current signal as its sliders, list and box hold it.
    measure::ToneRequest SignalOfControls() const;
    // The person changed one control of the current signal: the session follows while it
    // plays. A refusal is shown at once, or, while a box is being typed in, when its edit ends;
    // the controls then show what plays again.
    void ForwardEdit(session::SignalEdit edit, bool typing = false);
    void ShowPlayingSignal();
    void ShowRefusal(const session::GeneratorAnswer& answer);
    // Asks the session to stop what plays; `quiet`: a refusal (a measurement holds the
    // instrument and puts the generator back itself) is not shown.
    void RequestStop(bool quiet = false);

    QLayout* BuildImdRow();
    void UpdateImdPresets();
    void CmdStartImdClick();
    void ShowImdStopped();
    void Command1Click();
    void StartCurrent();
    void ShowCurrentStopped();
    void SetGenRunningColor(std::uint32_t rgb);
    void MeterBinsClick();
    void ShowPlayedFrequency();

    // The captions and lamps of whatever showed playing say it stopped.
    void StopWhatPlays();
    // The captions, the lamps and the volume of a signal that starts; `cancel` stops it.
    void ShowStarted(QPushButton* cancel);
    void ShowIdle();

    // session::GeneratorView
    void ShowTones(const std::vector<measure::ToneRequest>& tones, bool playing) override;
    void ShowMemory(const std::vector<std::int32_t>& entries, bool playing) override;
    void ShowTwoTone(const generator::ImdTones& tones) override;
    void ShowStopped() override;
    void ShowLevel(std::int32_t centiDb) override;
    void ShowDither(bool on) override;
    void ShowMeterBins(bool on) override;
    measure::ToneRequest CurrentSignal() const override;
    std::vector<session::StoredSignal> MemoryEntries() const override;
    void ClearMemory() override;

    // SignalMemoryHost
    const generator::ToneRecord& CurrentSignalFromControls() override;
    std::string CurrentWaveName() const override;
    bool LoopChecked() const override;
    std::int32_t level() const override;
    bool muteOutputChecked() const override { return links_.muteOutputChecked(); }
    void SetCurrentSignalEnabled(bool enabled) override;
    void PlayMemory(const std::vector<std::int32_t>& entries) override;
    void StopPlaying() override { RequestStop(); }

    const generator::ToneGenerator& generator_;  // read only: what plays, for the controls
    session::GeneratorSession& session_;
    UserMessages& messages_;
    GeneratorPageLinks links_;
    settings::SettingsStore* store_ = nullptr;
    audio::PlayBuffer* dsb_ = nullptr;  // not owned
    std::int32_t playVolume_ = 0;       // hundredths of a dB, last set on dsb_
    std::int32_t sampleRate_ = 44100;   // Hz
    bool quiet_ = false;                // true while the page itself sets a slider or a text box
    QPushButton* cancelButton_ = nullptr;
    // The current signal as its controls set it (whole hertz, as the sliders hold).
    generator::ToneRecord current_;
    // A refusal of an edit typed into a box, shown when the box's edit ends.
    std::optional<session::GeneratorAnswer> typedRefusal_;

    std::function<void(bool on)> meterBinsChanged_;

    QComboBox* cmbType_ = nullptr;
    QCheckBox* chkMeterBins_ = nullptr;
    QLabel* lblMeterBinsHz_ = nullptr;
    QLineEdit* txtGenFreq_ = nullptr;
    QSlider* sldStartFreq_ = nullptr;
    QLineEdit* txtGenEndFreq_ = nullptr;
    QSlider* sldEndFreq_ = nullptr;
    QLineEdit* txtSweepTime_ = nullptr;
    QSlider* sldSweepTime_ = nullptr;
    QCheckBox* chkLoop_ = nullptr;
    QSlider* sldLevel_ = nullptr;
    QLabel* lblGenLevel_ = nullptr;
    QLabel* lblGenLevelDbfs_ = nullptr;
    QPushButton* command1_ = nullptr;
    QComboBox* cmbImdPreset_ = nullptr;
    QPushButton* cmdStartImd_ = nullptr;
    LampWidget* picGenRunning_ = nullptr;
    LampWidget* genLocked_ = nullptr;
    SignalMemoryPanel* memory_ = nullptr;
};

}  // namespace qm::app
