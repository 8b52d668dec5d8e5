#pragma once
// The level dialog "Sound Controls" of the endpoint path: master, line and microphone
// playback with their mutes, microphone and line recording, boost and no-monitor through the
// endpoint library, and the speaker volume and mute on the output mixer's controls (slider
// 0..100 × 655). A control whose getter fails is disabled. The controls load at opening, at
// every activation and on Sync, and act at once; there is no Cancel. Not modal; deletes
// itself when closed. Qt Widgets, window thread only.

#include <array>

#include "levels/EndpointLevels.h"
#include "levels/LevelDialog.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;

namespace qm::levels {

inline constexpr std::int32_t kSpeakerFactor = 655;  // speaker slider percent to mixer units

class frmSoundVista : public LevelDialog {
    Q_OBJECT
  public:
    // Loading runs here: levelDialogOpen, SetControls, the stored position.
    explicit frmSoundVista(LevelDialogParts parts, QWidget* parent = nullptr);

    // Loads every control from the library and the output mixer.
    void SetControls();

    QGroupBox* Frame1;
    QGroupBox* Frame2;
    QSlider* sldMaster;
    QCheckBox* chkMasterMute;
    QSlider* sldSpeakers;
    QCheckBox* chkSpeakerMute;
    QSlider* sldLinePlay;
    QCheckBox* chkLinePlay;
    QSlider* sldMicPlay;
    QCheckBox* chkMicPlay;
    QSlider* sldMic;
    QSlider* sldLine;
    QCheckBox* chkBoost;
    QCheckBox* chkNoMon;
    QPushButton* cmdTone;
    QPushButton* cmdSync;
    QPushButton* Command1;
    QLabel* Label2;
    QLabel* lblSpeaker;
    QLabel* lblLinePlay;
    QLabel* lblMicPlay;
    QLabel* lblMicRecord;
    QLabel* lblLineRecord;
    QLabel* lblOutputMixer;
    QLabel* lblInputMixer;
    QLabel* lblLineInMixer;

  protected:
    void LoadControls() override { SetControls(); }

  private:
    // A control of a library level: a slider with its caption label, or a check box.
    struct LevelRow {
        EndpointLevel level;
        QSlider* slider;
        QCheckBox* box;
        QLabel* label;  // disabled with the slider
    };
    // The library's controls, in the order SetControls loads them.
    std::array<LevelRow, 10> LevelRows() const;

    void Build();
    void Connect();
    void SpeakersMoved(int value);
    void SpeakerMuteClicked(bool checked);
};

}  // namespace qm::levels
