#pragma once
// The tone dialog "Tone Controls" of the endpoint path: bass, midrange and treble of the
// opened endpoints in whole dB, each slider ranged by the library's tone range. A slider
// whose control is missing is disabled with its labels. Shown modal from the level dialog;
// Qt Widgets, window thread only.

#include <QDialog>

#include "levels/EndpointLevels.h"

class QLabel;
class QPushButton;
class QSlider;

namespace qm::levels {

class frmVistaTone : public QDialog {
    Q_OBJECT
  public:
    // The library outlives the dialog. Loading runs here.
    explicit frmVistaTone(const EndpointLevels& library, QWidget* parent = nullptr);

    QSlider* sldBass;
    QSlider* sldMid;
    QSlider* sldTreble;
    QLabel* lblBass;
    QLabel* lblMid;
    QLabel* lblTreble;
    QLabel* lblBassValue;
    QLabel* lblMidValue;
    QLabel* lblTrebleValue;
    QPushButton* cmdClose;

  private:
    void Moved(QSlider* slider);

    const EndpointLevels& library_;
};

}  // namespace qm::levels
