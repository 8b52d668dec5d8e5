/*
 * Puts overlay curves on a SweepPlot with axes to suit the quantity, and makes a picture of a
 * single measurement without a window. ShowCurves serves both a plot passed in by its caller and
 * the temporary one that MeasurementPlot builds. MeasurementPlot throws LibraryError instead of
 * returning an empty picture.
 */
#include "app/library/OverlayPlot.h"

#include <QColor>
#include <algorithm>
#include <array>

#include "app/library/PlotPicture.h"
#include "views/SweepPlot.h"

namespace qm::app {

namespace {

// Taken in turn by position; a ninth curve has the first colour again.
constexpr std::array<QRgb, 8> kCurveColours{0x1f77b4, 0xd62728, 0x2ca02c, 0xff7f0e,
                                            0x9467bd, 0x8c564b, 0xe377c2, 0x17becf};

}  // namespace

void ShowCurves(views::SweepPlot& plot, const std::vector<OverlayCurve>& curves, OverlayQuantity quantity,
                bool lastDashed) {
    const bool response = quantity == OverlayQuantity::kResponse;
    const bool againstFrequency = response || quantity == OverlayQuantity::kThdAgainstFrequency;
    // The least range shown; points outside widen it and a narrower curve does not shrink it.
    // Points from 10 Hz to 24000 Hz give an axis from 10 to 24000, points from 100 Hz to 1000 Hz
    // one from 20 to 20000.
    double low = againstFrequency ? 20.0 : -60.0;
    double high = againstFrequency ? 20000.0 : 0.0;
    std::vector<views::PlotSeries> series;
    for (std::size_t i = 0; i < curves.size(); ++i) {
        views::PlotSeries s;
        s.name = QString::fromStdString(curves[i].name);
        s.color = QColor(kCurveColours[i % kCurveColours.size()]);
        s.dashed = lastDashed && i + 1 == curves.size();
        for (const auto& [x, y] : curves[i].points) {
            s.points.emplace_back(x, y);
            low = std::min(low, x);
            high = std::max(high, x);
        }
        series.push_back(std::move(s));
    }
    if (quantity == OverlayQuantity::kThdAgainstLevel) {
        plot.SetAxes(views::AxisScale::kLinear, low, high, "Level (dBFS)", views::AxisScale::kLogarithmic,
                     "THD (%)");
    } else {
        // Gain in dB is logarithmic already and can be negative, so its axis is linear.
        plot.SetAxes(views::AxisScale::kLogarithmic, low, high, "Frequency (Hz)",
                     response ? views::AxisScale::kLinear : views::AxisScale::kLogarithmic,
                     response ? "Gain (dB)" : "THD (%)");
    }
    plot.SetSeries(std::move(series));
}

// Tries the quantities in the order given and draws the first for which either channel has points,
// so a measurement with both a response and THD yields the response.
QByteArray MeasurementPlot(const library::Measurement& measurement, bool svg, int width, int height) {
    const std::string id = std::to_string(measurement.id);
    for (const OverlayQuantity quantity : {OverlayQuantity::kResponse, OverlayQuantity::kThdAgainstFrequency,
                                           OverlayQuantity::kThdAgainstLevel}) {
        std::vector<OverlayCurve> curves;
        for (const int channel : {0, 1}) {
            OverlayCurve curve = CurveOf(measurement, quantity, channel);
            // Both channels share the measurement's name, so the legend needs the side to tell
            // them apart.
            curve.name += channel == 0 ? " left" : " right";
            if (!curve.points.empty()) {
                curves.push_back(std::move(curve));
            }
        }
        if (curves.empty()) {
            continue;
        }
        views::SweepPlot plot;
        // The plot is in no layout, so its size has to be set here before the picture is made.
        plot.resize(width, height);
        ShowCurves(plot, curves, quantity, false);
        const QByteArray picture =
            svg ? PlotSvg(plot, QString::fromStdString("QuillonMeter measurement " + id)) : PlotPng(plot);
        if (picture.isEmpty()) {
            throw library::LibraryError("the plot of measurement " + id + " cannot be made into a picture");
        }
        return picture;
    }
    throw library::LibraryError("measurement " + id +
                                " has no curve to plot (a response, or THD against frequency or level)");
}

}  // namespace qm::app
