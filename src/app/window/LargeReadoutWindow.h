#pragma once
// View > Large Readout...: the readings people read from across the bench. For each channel
// THD, THD+N, the fundamental's level and its frequency in a large font; the distortion in
// percent or dB, the level in dBFS or, on a calibrated input, in dBV, dBu or volts, the units
// chosen kept in the settings. It shows what it is handed at every published cycle, the same
// standard readings the meter page and the remote interface give. Window thread only.

#include <QWidget>
#include <array>

#include "engine/ChannelReadings.h"
#include "engine/ReadoutFigures.h"
#include "settings/CalibrationSettings.h"
#include "settings/SettingsStore.h"

class QComboBox;
class QLabel;

namespace qm::app {

class LargeReadoutWindow : public QWidget {
  public:
    LargeReadoutWindow(settings::SettingsStore& store, QWidget* parent = nullptr);

    // The readings of both channels, and the input's calibration they are read with.
    void Show(const engine::ChannelReadings& left, const engine::ChannelReadings& right,
              const settings::InputCalibration& calibration);

  private:
    void ShowLevelUnits(bool calibrated);
    void Refresh();
    void StoreUnits();

    settings::SettingsStore& store_;
    QComboBox* cmbDistortionUnit_ = nullptr;
    QComboBox* cmbLevelUnit_ = nullptr;
    // Per channel: THD, THD+N, level, frequency.
    std::array<std::array<QLabel*, 4>, 2> values_{};
    std::array<engine::ChannelReadings, 2> readings_{};
    settings::InputCalibration calibration_;
    bool calibrated_ = false;
    engine::LevelUnit wantedLevel_ = engine::LevelUnit::kDbfs;  // as stored; dBFS while not calibrated
};

}  // namespace qm::app
