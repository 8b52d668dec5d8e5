#pragma once
// The function-generator page of the main window: the current signal (record 0 of the tone
// table) with its sliders and boxes, "Start Current", the output level, the lamps, and the
// signal memory below. It enables the sweep timer HiTimer1 (the generator's, paced by the
// samples it renders) while a sweeping signal plays. Window thread only.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "app/generatorpage/SignalMemoryPanel.h"
#include "audio/SoundSystem.h"
#include "common/UserMessages.h"
#include "generator/ToneGenerator.h"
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

// What the page shows or asks beyond itself: the meter page's "Gen On" lamp and mute box.
struct GeneratorPageLinks {
    std::function<void(std::uint32_t rgb)> showGenOn;
    std::function<bool()> muteOutputChecked;
};

class GeneratorPage : public QWidget, private SignalMemoryHost {
  public:
    GeneratorPage(generator::ToneGenerator& generator, UserMessages& messages, GeneratorPageLinks links,
                  QWidget* parent = nullptr);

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
    void SetSliderQuietly(QSlider* slider, int value);
    void SetTextQuietly(QLineEdit* box, int value);
    void GenFreqTextChanged();
    void GenEndFreqTextChanged();
    void SweepTimeTextChanged();
    // Brings typed values back into their sliders' ranges and shows the limited value.
    void LimitEntries();
    void RecomputeSweepStep();

    void Command1Click();
    void StartCurrent();
    void StopCurrent();
    void SetGenRunningColor(std::uint32_t rgb);
    void SetSweptToneTimerEnabled(bool enabled);

    // SignalMemoryHost
    const generator::ToneRecord& CurrentSignalFromControls() override;
    std::string CurrentWaveName() const override;
    bool LoopChecked() const override;
    std::int32_t level() const override;
    bool muteOutputChecked() const override { return links_.muteOutputChecked(); }
    void SetCurrentSignalEnabled(bool enabled) override;
    void StartTones(QPushButton* cancel, bool sweeping) override;
    void StopTones() override;

    generator::ToneGenerator& generator_;
    UserMessages& messages_;
    GeneratorPageLinks links_;
    settings::SettingsStore* store_ = nullptr;
    audio::PlayBuffer* dsb_ = nullptr;  // not owned
    std::int32_t playVolume_ = 0;       // hundredths of a dB, last set on dsb_
    std::int32_t sampleRate_ = 44100;   // Hz
    bool quiet_ = false;                // true while the page itself sets a slider or a text box
    QPushButton* cancelButton_ = nullptr;

    QComboBox* cmbType_ = nullptr;
    QLineEdit* txtGenFreq_ = nullptr;
    QSlider* sldStartFreq_ = nullptr;
    QLineEdit* txtGenEndFreq_ = nullptr;
    QSlider* sldEndFreq_ = nullptr;
    QLineEdit* txtSweepTime_ = nullptr;
    QSlider* sldSweepTime_ = nullptr;
    QCheckBox* chkLoop_ = nullptr;
    QSlider* sldLevel_ = nullptr;
    QLabel* lblGenLevel_ = nullptr;
    QPushButton* command1_ = nullptr;
    LampWidget* picGenRunning_ = nullptr;
    LampWidget* genLocked_ = nullptr;
    SignalMemoryPanel* memory_ = nullptr;
};

}  // namespace qm::app
