#pragma once
// The level dialog "Sound Card Controls" of the mixer path: master, wave, line and microphone
// playback levels with their mutes on the output mixer; microphone and line recording levels,
// the record source, the boost and the monitor switch on the input mixer (the boost on the
// mixer it was found on). Sliders run from -100 (top) to 0; the level is the negated value.
// Controls the mixers lack are disabled. Everything loads again at opening, at every
// activation and on Sync. Not modal; deletes itself when closed. Qt Widgets, window thread.

#include "levels/LevelDialog.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;

namespace qm::levels {

class frmSound : public LevelDialog {
    Q_OBJECT
  public:
    // Loading runs here: levelDialogOpen, RefreshSoundControls, the stored position.
    explicit frmSound(LevelDialogParts parts, QWidget* parent = nullptr);

    // The table filled again from the mixers, and every control loaded from it.
    void RefreshSoundControls();

    QSlider* MasterOut;
    QSlider* WaveOut;
    QSlider* LineOut;
    QSlider* playMic;
    QCheckBox* MasterMute;
    QCheckBox* WaveMute;
    QCheckBox* LinePlayMute;
    QCheckBox* micPlayMute;
    QSlider* MicIn;
    QSlider* LineIn;
    QRadioButton* chkmic;
    QRadioButton* chkline;
    QCheckBox* chk20Db;
    QCheckBox* chkNoMon;
    QLabel* lblPlay;
    QLabel* lblRecord;
    QPushButton* Command1;
    QPushButton* cmdOk;

  protected:
    void LoadControls() override { RefreshSoundControls(); }

  private:
    void Build();
    void Connect();
    mixer::MixerControl& MixerOf(MixerEntry entry);
    void LevelMoved(MixerEntry entry, int sliderValue);
    // Sets the entry's control to the negated box value (checked sends -1), channel 1 too
    // unless `channel0Only`.
    void SwitchClicked(MixerEntry entry, bool checked, bool channel0Only);
    void SourceSelected(MixerEntry entry);
};

}  // namespace qm::levels
