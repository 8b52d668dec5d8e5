#pragma once
// Setup > Calibration...: the volts RMS of a full-scale sine at each input channel and at the
// output, and the load across the input, for the devices open now. Each volts value is typed,
// or found from a voltmeter's reading: of the sine the input captures now (the program takes
// the captured level), or of a 1 kHz sine that the dialog plays at the generator's maximum
// for one tone. An empty field or 0 is "not calibrated". The window stores what OK accepts.
// Window thread only.

#include <QDialog>
#include <array>
#include <functional>

#include "settings/CalibrationSettings.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace qm::app {

struct CalibrationLinks {
    // The fundamental's level (dBFS) of the last standard readings of a channel (0 left, 1
    // right); NaN without a tone.
    std::function<double(int channel)> capturedDbfs;
    // Starts (true) or ends the 1 kHz sine; false when it cannot play (no output, a sweep runs).
    std::function<bool(bool on)> playTone;
    // The level at which the 1 kHz sine leaves the program (dBFS).
    std::function<double()> playedDbfs;
    std::function<void()> help;
};

class CalibrationDialog : public QDialog {
  public:
    CalibrationDialog(const settings::InputCalibration& input, double outputFullScaleVrms,
                      const QString& inputName, const QString& outputName, CalibrationLinks links,
                      QWidget* parent = nullptr);
    ~CalibrationDialog() override;

    // What the fields hold (valid after accept).
    settings::InputCalibration inputCalibration() const { return input_; }
    double outputFullScaleVrms() const { return output_; }

    void accept() override;
    void done(int result) override;

  private:
    void TakeInputReading(int channel);
    void TakeOutputReading();
    void PlayToggled(bool on);
    void RefreshLevels();
    void Say(const QString& text);

    CalibrationLinks links_;
    settings::InputCalibration input_;
    double output_ = 0.0;
    std::array<QLineEdit*, 2> txtInputVolts_{};
    std::array<QLineEdit*, 2> txtInputReading_{};
    std::array<QLabel*, 2> lblCaptured_{};
    QLineEdit* txtLoad_ = nullptr;
    QLineEdit* txtOutputVolts_ = nullptr;
    QLineEdit* txtOutputReading_ = nullptr;
    QPushButton* cmdPlayTone_ = nullptr;
    QLabel* lblPlayed_ = nullptr;
    QLabel* lblStatus_ = nullptr;
    QTimer* refresh_ = nullptr;
    bool playing_ = false;
};

}  // namespace qm::app
