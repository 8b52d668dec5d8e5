// The sweep window's results drawn: the rows of a stepped sweep against frequency, generator
// level or output power, and a swept sine's dense response.

#include "app/sweep/MeasurementSweepWindow.h"

#include <QCheckBox>
#include <array>
#include <cmath>

#include "engine/Calibration.h"
#include "measure/SweepCsv.h"
#include "views/SweepPlot.h"

namespace qm::app {

namespace {

const QColor kLeft(30, 90, 200);
const QColor kRight(200, 40, 40);

}  // namespace

// A swept sine's dense response as curves: H2 to H5 of each channel (left solid, right
// dashed) and the gain of each channel.
void MeasurementSweepWindow::RedrawResponse() {
    const QString xTitle = "Frequency (Hz)";
    distortionPlot_->SetAxes(views::AxisScale::kLogarithmic, sweptFrom_, sweptTo_, xTitle,
                             views::AxisScale::kLinear, "Harmonics (dBc)");
    levelPlot_->SetAxes(views::AxisScale::kLogarithmic, sweptFrom_, sweptTo_, xTitle,
                        views::AxisScale::kLinear, "Gain (dB)");
    // The channels apart in colour and marker: the left's harmonics in cool colours with dots,
    // the right's in warm ones with squares, dashed; within a channel each order its own hue.
    const std::array<std::array<QColor, 4>, 2> harmonicColors{{
        {QColor(30, 90, 200), QColor(20, 150, 160), QColor(110, 60, 190), QColor(40, 140, 60)},
        {QColor(200, 40, 40), QColor(225, 120, 20), QColor(190, 40, 140), QColor(140, 90, 30)},
    }};
    std::vector<views::PlotSeries> harmonics;
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t h = 0; h < 4; ++h) {
            harmonics.push_back({"H" + QString::number(h + 2) + (c == 0 ? " L" : " R"),
                                 harmonicColors[c][h],
                                 c == 1,
                                 {},
                                 c == 0 ? views::PlotMarker::kCircle : views::PlotMarker::kSquare,
                                 c == 0 ? 1.4 : 2.0});
        }
    }
    std::vector<views::PlotSeries> gain{{"Left", kLeft, false, {}, views::PlotMarker::kCircle, 1.4},
                                        {"Right", kRight, true, {}, views::PlotMarker::kSquare, 2.0}};
    for (const measure::ResponsePoint& p : response_) {
        const std::size_t c = p.channel == 0 ? 0 : 1;
        for (std::size_t h = 0; h < 4; ++h) {
            harmonics[4 * c + h].points.emplace_back(p.frequencyHz, p.harmonicsDbc[h]);
        }
        gain[c].points.emplace_back(p.frequencyHz, p.gainDb);
    }
    distortionPlot_->SetSeries(std::move(harmonics));
    levelPlot_->SetSeries(std::move(gain));
}

// The rows as series: THD and THD+N of each channel, and the fundamental's level.
void MeasurementSweepWindow::Redraw() {
    if (showsSwept_) {
        RedrawResponse();
        return;
    }
    const bool frequency = kind_ == SweepKind::kFrequency;
    if (!frequency) {
        const settings::InputCalibration calibration = Calibration();
        const bool canPower = engine::IsCalibrated(calibration.loadOhms) &&
                              (engine::IsCalibrated(calibration.fullScaleVrms[0]) ||
                               engine::IsCalibrated(calibration.fullScaleVrms[1]));
        chkPowerAxis_->setEnabled(canPower);
        if (!canPower && chkPowerAxis_->isChecked()) {
            const QSignalBlocker block(chkPowerAxis_);
            chkPowerAxis_->setChecked(false);
        }
        if (chkPowerAxis_->isChecked()) {
            RedrawAgainstPower(calibration);
            return;
        }
    }
    double xMin = frequency ? 20.0 : -60.0;
    double xMax = frequency ? 20000.0 : measure::kMaxToneDbfs;
    if (!points_.empty()) {
        const auto x = [frequency](const measure::SweepPoint& p) {
            return frequency ? p.frequencyHz : p.levelDbfs;
        };
        xMin = std::min(x(points_.front()), x(points_.back()));
        xMax = std::max(x(points_.front()), x(points_.back()));
    }
    const views::AxisScale xScale = frequency ? views::AxisScale::kLogarithmic : views::AxisScale::kLinear;
    const QString xTitle = frequency ? "Frequency (Hz)" : "Generator level (dBFS)";
    distortionPlot_->SetAxes(xScale, xMin, xMax, xTitle, views::AxisScale::kLogarithmic, "THD, THD+N (%)");
    levelPlot_->SetAxes(xScale, xMin, xMax, xTitle, views::AxisScale::kLinear, "Fundamental (dBFS)");
    // The left channel thin with dots on top, the right wider with squares beneath: where both
    // read the same, both stay in sight.
    const auto left = [](const char* name, bool dashed) {
        return views::PlotSeries{name, kLeft, dashed, {}, views::PlotMarker::kCircle, 1.4};
    };
    const auto right = [](const char* name, bool dashed) {
        return views::PlotSeries{name, kRight, dashed, {}, views::PlotMarker::kSquare, 3.0};
    };
    std::vector<views::PlotSeries> distortion{left("THD left", false), left("THD+N left", true),
                                              right("THD right", false), right("THD+N right", true)};
    std::vector<views::PlotSeries> level{left("Left", false), right("Right", false)};
    for (const measure::SweepRow& row : rows_) {
        const double x = frequency ? row.point.frequencyHz : row.point.levelDbfs;
        const std::size_t c = row.channel == 0 ? 0 : 1;
        distortion[2 * c].points.emplace_back(x, row.readings.thdPercent);
        distortion[2 * c + 1].points.emplace_back(x, row.readings.thdnPercent);
        level[c].points.emplace_back(x, row.readings.fundamentalDbfs);
    }
    distortionPlot_->SetSeries(std::move(distortion));
    levelPlot_->SetSeries(std::move(level));
    // Above half the band's top no harmonic lies in the band: the THD curve ends there.
    const double noHarmonics = measure::BandTopHz(links_.sampleRate()) / 2.0;
    if (frequency && xMax > noHarmonics) {
        distortionPlot_->SetNoteFrom(noHarmonics, "Above " + QString::number(noHarmonics / 1000.0, 'g', 4) +
                                                      " kHz the harmonics lie above the band: no THD");
    } else {
        distortionPlot_->SetNoteFrom(0.0, QString());
    }
}

// A level sweep against the power each channel's fundamental puts into the load, in watts
// on a logarithmic axis; points without a power are left out.
void MeasurementSweepWindow::RedrawAgainstPower(const settings::InputCalibration& calibration) {
    std::vector<views::PlotSeries> distortion{{"THD left", kLeft, false, {}},
                                              {"THD+N left", kLeft, true, {}},
                                              {"THD right", kRight, false, {}},
                                              {"THD+N right", kRight, true, {}}};
    std::vector<views::PlotSeries> level{{"Left", kLeft, false, {}}, {"Right", kRight, false, {}}};
    double xMin = 0.0;
    double xMax = 0.0;
    for (const measure::SweepRow& row : rows_) {
        const std::size_t c = row.channel == 0 ? 0 : 1;
        const double watts = engine::CalibrateLevel(row.readings.fundamentalDbfs,
                                                    calibration.fullScaleVrms[c], calibration.loadOhms)
                                 .powerW;
        if (!(watts > 0.0) || !std::isfinite(watts)) {
            continue;
        }
        xMin = xMin == 0.0 ? watts : std::min(xMin, watts);
        xMax = std::max(xMax, watts);
        distortion[2 * c].points.emplace_back(watts, row.readings.thdPercent);
        distortion[2 * c + 1].points.emplace_back(watts, row.readings.thdnPercent);
        level[c].points.emplace_back(watts, row.readings.fundamentalDbfs);
    }
    if (xMin == 0.0) {
        xMin = 1e-3;
        xMax = 1.0;
    }
    const QString xTitle = "Output power (W)";
    distortionPlot_->SetAxes(views::AxisScale::kLogarithmic, xMin, std::max(xMax, 1.01 * xMin), xTitle,
                             views::AxisScale::kLogarithmic, "THD, THD+N (%)");
    levelPlot_->SetAxes(views::AxisScale::kLogarithmic, xMin, std::max(xMax, 1.01 * xMin), xTitle,
                        views::AxisScale::kLinear, "Fundamental (dBFS)");
    distortionPlot_->SetSeries(std::move(distortion));
    levelPlot_->SetSeries(std::move(level));
}

}  // namespace qm::app
