#pragma once
// The frame "Intermodulation" on the meter page, shown while the generator plays a two-tone
// test signal: per channel the kind's readings of each published cycle (SMPTE and DIN: IMD in
// percent and dB; CCIF: d2 and d3 in percent and dB) and the strongest product in dBc, "-"
// where a reading has no value. Window thread only.

#include <QGroupBox>
#include <array>
#include <optional>

#include "engine/ImdReadings.h"
#include "engine/StandardAnalysis.h"
#include "generator/ImdSignal.h"

class QLabel;

namespace qm::app {

class ImdFrame : public QGroupBox {
  public:
    explicit ImdFrame(QWidget* parent = nullptr);

    // The pair the generator plays (the frame shows), or none (the frame hides).
    void SetTones(const std::optional<generator::ImdTones>& tones);
    const std::optional<generator::ImdTones>& tones() const { return tones_; }
    // Reads both channels from the analysis of a published cycle.
    void ShowFrom(const engine::StandardAnalysis& analysis);
    const engine::ImdReadings& readings(int channel) const {
        return readings_[static_cast<std::size_t>(channel)];
    }

  private:
    void ShowChannel(int row);

    std::optional<generator::ImdTones> tones_;
    std::array<engine::ImdReadings, 2> readings_{};
    QLabel* kind_ = nullptr;
    std::array<QLabel*, 2> headings_{};
    std::array<std::array<QLabel*, 3>, 2> values_{};
};

}  // namespace qm::app
