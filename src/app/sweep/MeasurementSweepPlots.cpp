// The sweep window's results drawn: the rows of a stepped sweep against frequency, generator
// level or output power, and a swept sine's dense response.

#include "app/sweep/MeasurementSweepWindow.h"

#include <QCheckBox>
#include <cmath>

#include "engine/Calibration.h"
#include "measure/SweepCsv.h"
#include "views/PlotStyle.h"
#include "views/SweepPlot.h"

namespace qm::app {

namespace {

// A channel's curve in the channel's colours of the theme shown: the left thin with dots on
// top, the right wider with open squares beneath, so that where both read the same both stay
// in sight; `shade` picks one of the channel's hues.
views::PlotSeries ChannelSeries(const QString& name, std::size_t channel, bool dashed, int shade = 0,
                                double rightWidth = 3.0) {
    views::PlotSeries s;
    s.name = name;
    s.channel = static_cast<int>(channel);
    s.shade = shade;
    s.color = views::SeriesColor(s.channel, shade);  // what a reader of the series sees
    s.dashed = dashed;
    s.marker = channel == 0 ? views::PlotMarker::kCircle : views::PlotMarker::kSquare;
    s.lineWidth = channel == 0 ? 1.4 : rightWidth;
    return s;
}

// THD and THD+N (dashed) of each channel.
std::vector<views::PlotSeries> DistortionSeries() {
    return {ChannelSeries("THD left", 0, false), ChannelSeries("THD+N left", 0, true),
            ChannelSeries("THD right", 1, false), ChannelSeries("THD+N right", 1, true)};
}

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
    std::vector<views::PlotSeries> harmonics;
    for (std::size_t c = 0; c < 2; ++c) {
        for (int h = 0; h < 4; ++h) {
            harmonics.push_back(
                ChannelSeries("H" + QString::number(h + 2) + (c == 0 ? " L" : " R"), c, c == 1, h, 2.0));
        }
    }
    std::vector<views::PlotSeries> gain{ChannelSeries("Left", 0, false),
                                        ChannelSeries("Right", 1, true, 0, 2.0)};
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
    std::vector<views::PlotSeries> distortion = DistortionSeries();
    std::vector<views::PlotSeries> level{ChannelSeries("Left", 0, false), ChannelSeries("Right", 1, false)};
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
    std::vector<views::PlotSeries> distortion = DistortionSeries();
    std::vector<views::PlotSeries> level{ChannelSeries("Left", 0, false), ChannelSeries("Right", 1, false)};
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
