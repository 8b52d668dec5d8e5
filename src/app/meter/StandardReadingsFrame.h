#pragma once
// The frame "Standard Readings" under the meter's frames: per channel the fundamental's
// frequency (Hz) and level (dBFS), THD+N (dB), SINAD (dB), SNR (dB) and ENOB (bits) of the
// last published cycle, "-" where a reading has no value (and for THD+N, SINAD, SNR and ENOB
// while another tone plays beside the fundamental, said in their tool tips), and each channel's caption in
// italics while its cycle was not settled; on a calibrated input also the fundamental in
// volts, dBV and dBu and, with a load, watts. It owns the standard analysis that the capture
// handler feeds with the meter's blocks, and is that analysis's view; it hands each published
// cycle on to the intermodulation frame. Window thread only.

#include <QGroupBox>
#include <array>

#include "engine/StandardReadingsFeed.h"
#include "engine/StandardReadingsView.h"
#include "settings/CalibrationSettings.h"

class QLabel;

namespace qm::app {

class StandardReadingsFrame : public QGroupBox, public engine::StandardReadingsView {
  public:
    static constexpr int kColumns = 6;

    explicit StandardReadingsFrame(QWidget* parent = nullptr);

    // What the capture handler is given as its block listener.
    engine::StandardReadingsFeed& feed() { return feed_; }
    const engine::StandardReadingsFeed& feed() const { return feed_; }
    // The input's calibration from now on (shown from the next published cycle).
    void SetCalibration(const settings::InputCalibration& calibration);
    // The frame told of every published cycle; not owned.
    void SetImdFrame(class ImdFrame* frame) { imdFrame_ = frame; }

    // engine::StandardReadingsView
    void ShowStandardReadings(const engine::ChannelReadings& left,
                              const engine::ChannelReadings& right) override;

  private:
    void ShowChannel(int row, const engine::ChannelReadings& readings);

    engine::StandardReadingsFeed feed_;
    std::array<QLabel*, 2> captions_{};
    std::array<std::array<QLabel*, kColumns>, 2> values_{};
    std::array<QLabel*, 2> volts_{};
    QLabel* voltsHeading_ = nullptr;
    settings::InputCalibration calibration_;
    ImdFrame* imdFrame_ = nullptr;
};

}  // namespace qm::app
