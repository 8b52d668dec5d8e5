/*
 * Draws one plot with a QPainter, working in device units that `dpi` derives from inches.
 * DrawPlanPlot first gets a Scale from the curves' values and the limits' values together, then
 * builds two mappings, toX and toY, that grid, curves and limit lines share. Drawable is the one
 * test of whether a value can be shown, and scale, curves and limits all apply it. HasPlotValues
 * has to be true before DrawPlanPlot is called, because the drawing takes the smallest and largest
 * x and a finite scale for granted.
 */
#include "report/PlanPlotDrawing.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace qm::report {

namespace {

QString Q(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The caption's legend and the curves both take these two, so a changed colour stays matched.
const QColor kLeft(0, 70, 200);
const QColor kRight(200, 30, 30);
const QColor kLimitPass(0, 120, 0);
const QColor kLimitFail(170, 0, 170);

// A logarithmic plot has no place for 0 or a negative value, since log10 gives no finite number
// there; such a value is treated like a NaN.
bool Drawable(const PlanReportPlot& plot, double v) {
    return std::isfinite(v) && (!plot.logarithmic || v > 0.0);
}

// The scale of the values: from `low` to `high`, a tick every `step` (decades when logarithmic,
// in the logarithm).
struct Scale {
    // For a logarithmic plot these are exponents: low -3 and high 0 mean 0.001 to 1, with a tick
    // at each decade.
    double low = 0.0;
    double high = 1.0;
    double step = 1.0;
};

// 1, 2 or 5 times a power of ten, the nearest at or above `rough`.
double RoundStep(double rough) {
    // `rough` must be above 0. For 30 the power is 10, and 10 and 20 are too small, so the step is
    // 50. The tiny tolerance keeps a 2 that rounding has made slightly larger from jumping to 5.
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double m : {1.0, 2.0, 5.0}) {
        if (m * power >= rough * (1.0 - 1e-9)) {
            return m * power;
        }
    }
    // Reached when `rough` is above 5 times its power: 7 gives 10.
    return 10.0 * power;
}

Scale ScaleOf(const PlanReportPlot& plot) {
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    const auto take = [&](double v) {
        if (Drawable(plot, v)) {
            const double at = plot.logarithmic ? std::log10(v) : v;
            low = std::min(low, at);
            high = std::max(high, at);
        }
    };
    for (const auto& channel : plot.values) {
        std::for_each(channel.begin(), channel.end(), take);
    }
    // The limits widen the scale too, so that a bound far from the measured values still has its
    // line inside the plot.
    for (const PlanReportLimitLine& limit : plot.limits) {
        take(limit.value);
    }
    if (plot.logarithmic) {
        // Whole decades around the values: 0.002 to 0.5 has logarithms of about -2.7 and -0.3, so
        // the scale runs from -3 to 0. If all values are exactly 0.01, floor and ceil are both -2,
        // and the added decade keeps toY from dividing by zero.
        const double floorDecade = std::floor(low);
        return {floorDecade, std::max(std::ceil(high), floorDecade + 1.0), 1.0};
    }
    // A flat curve gets one unit of room on either side; without it the step would be worked out
    // from a range of zero.
    if (high - low < 1e-9 * std::max(1.0, std::abs(high))) {
        low -= 1.0;
        high += 1.0;
    }
    // Aims at about four intervals, then widens both ends to whole steps. For -21 to -3 the rough
    // step is 4.5, which becomes 5, and the scale runs from -25 to 0.
    const double step = RoundStep((high - low) / 4.0);
    return {std::floor(low / step) * step, std::ceil(high / step) * step, step};
}

QString TickText(const PlanReportPlot& plot, double at, double step) {
    if (plot.logarithmic) {
        return QString::number(std::pow(10.0, at), 'g', 3) + " " + Q(plot.unit);
    }
    // As many decimals as the step needs: 0.5 gives one, 0.02 two, 5 or 50 none. The 1e-9 keeps a
    // power of ten whose logarithm comes out a hair low from gaining a decimal.
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    // A tick that should be 0 can be a tiny remainder or a negative zero after the additions; it
    // is printed as plain 0.
    return QString::number(std::abs(at) < step * 1e-6 ? 0.0 : at, 'f', decimals) + " " + Q(plot.unit);
}

}  // namespace

bool HasPlotValues(const PlanReportPlot& plot) {
    if (plot.x.empty()) {
        return false;
    }
    for (const auto& channel : plot.values) {
        if (std::any_of(channel.begin(), channel.end(), [&](double v) { return Drawable(plot, v); })) {
            return true;
        }
    }
    return false;
}

void DrawPlanPlot(QPainter& painter, const QRectF& frame, const PlanReportPlot& plot, const QFont& font,
                  double dpi) {
    const QFontMetricsF metrics(font, painter.device());
    painter.setFont(font);
    // The caption: what is plotted, and which colour is which channel.
    const QString caption = Q(plot.quantity) + " (" + Q(plot.unit) + ") against " +
                            (plot.againstFrequency ? "frequency" : "level");
    painter.setPen(Qt::black);
    const double captionBase = frame.top() + metrics.ascent();
    painter.drawText(QPointF(frame.left() + 0.9 * dpi, captionBase), caption);
    // Measured so that the legend ends at the plot area's right edge, which also lies 0.3 inch
    // inside the frame.
    double legendX = frame.right() - 0.3 * dpi - metrics.horizontalAdvance("left   right");
    for (const auto& [name, color] :
         {std::pair{QStringLiteral("left"), kLeft}, {QStringLiteral("right"), kRight}}) {
        painter.setPen(color);
        painter.drawText(QPointF(legendX, captionBase), name);
        legendX += metrics.horizontalAdvance(name + "   ");
    }
    // Leaves 0.9 inch on the left for the tick texts, 0.3 on the right, 1.4 lines above for the
    // caption and 2 lines below for the x axis' texts.
    const QRectF area(frame.left() + 0.9 * dpi, frame.top() + 1.4 * metrics.lineSpacing(),
                      frame.width() - 1.2 * dpi, frame.height() - 3.4 * metrics.lineSpacing());

    const Scale scale = ScaleOf(plot);
    const auto [xMinIt, xMaxIt] = std::minmax_element(plot.x.begin(), plot.x.end());
    const auto along = [&](double x) { return plot.againstFrequency ? std::log10(std::max(x, 1e-3)) : x; };
    const double xLow = along(*xMinIt);
    // With a single x the range would be zero; a width of 1 puts that point on the left edge
    // instead of dividing by zero.
    const double xHigh = along(*xMaxIt) > xLow ? along(*xMaxIt) : xLow + 1.0;
    const auto toX = [&](double x) {
        return area.left() + (along(x) - xLow) / (xHigh - xLow) * area.width();
    };
    const auto toY = [&](double v) {
        const double at = plot.logarithmic ? std::log10(v) : v;
        return area.bottom() - (at - scale.low) / (scale.high - scale.low) * area.height();
    };

    // The ticks are summed up step by step, so the small slack keeps rounding from losing the
    // topmost one.
    for (double tick = scale.low; tick <= scale.high + scale.step * 1e-6; tick += scale.step) {
        const double y = area.bottom() - (tick - scale.low) / (scale.high - scale.low) * area.height();
        painter.setPen(QPen(Qt::lightGray, dpi / 200.0));
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(frame.left(), y - metrics.height() / 2, 0.85 * dpi, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, TickText(plot, tick, scale.step));
    }
    painter.setPen(QPen(Qt::black, dpi / 150.0));
    painter.drawRect(area);
    const QString xUnit = plot.againstFrequency ? "Hz" : "dBFS";
    // Frequencies from 100 Hz up are written without decimals, the rest with one: "20.0 Hz", "1000
    // Hz", "-60.0 dBFS".
    const auto axisText = [&](double x) {
        return QString::number(x, 'f', plot.againstFrequency && std::abs(x) >= 100.0 ? 0 : 1) + " " + xUnit;
    };
    const double axisBase = area.bottom() + metrics.ascent() + metrics.descent();
    painter.drawText(QPointF(area.left(), axisBase), axisText(*xMinIt));
    const QString end = axisText(*xMaxIt);
    painter.drawText(QPointF(area.right() - metrics.horizontalAdvance(end), axisBase), end);

    painter.save();
    painter.setClipRect(area);
    for (std::size_t channel = 0; channel < 2; ++channel) {
        QPainterPath path;
        bool drawing = false;
        // Stops at the shorter of the two lists, so a channel with no values draws no curve.
        for (std::size_t i = 0; i < plot.x.size() && i < plot.values[channel].size(); ++i) {
            const double v = plot.values[channel][i];
            if (!Drawable(plot, v)) {
                // A missing value breaks the curve: the next drawable point starts a new stretch
                // rather than being joined across the gap.
                drawing = false;
                continue;
            }
            const QPointF point(toX(plot.x[i]), toY(v));
            drawing ? path.lineTo(point) : path.moveTo(point);
            drawing = true;
        }
        painter.setPen(QPen(channel == 0 ? kLeft : kRight, dpi / 80.0));
        painter.drawPath(path);
    }
    // Ends the clipping before the limits are drawn, which is why their lines are cut to the area
    // by hand below.
    painter.restore();

    // Each limit over its range, its label at the line's right end, above an upper bound and
    // below a lower one (the other side where there is no room); a label that would cover
    // another one moves left of it.
    std::vector<QRectF> placed;
    for (const PlanReportLimitLine& limit : plot.limits) {
        if (!Drawable(plot, limit.value)) {
            continue;
        }
        const double from = std::max(limit.from ? toX(*limit.from) : area.left(), area.left());
        const double to = std::min(limit.to ? toX(*limit.to) : area.right(), area.right());
        // The range lies wholly beside the plot, for instance from 30000 Hz on where the sweep
        // ends at 20000 Hz.
        if (to < from) {
            continue;
        }
        const double y = toY(limit.value);
        const QColor color = limit.pass ? kLimitPass : kLimitFail;
        QPen pen(color, dpi / 100.0);
        pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        painter.drawLine(QPointF(from, y), QPointF(to, y));
        const QString label = Q(limit.label);
        const double width = metrics.horizontalAdvance(label);
        // Outside what the bound allows, where the plot has room for it.
        const bool below = limit.lower ? y + metrics.height() + 0.02 * dpi <= area.bottom()
                                       : y - metrics.height() - 0.02 * dpi < area.top();
        const double base = below ? y + metrics.ascent() + 0.02 * dpi : y - metrics.descent() - 0.02 * dpi;
        QRectF box(std::max(area.left() + 0.05 * dpi, to - width - 0.05 * dpi), base - metrics.ascent(),
                   width, metrics.height());
        // Each move takes the box strictly further left, so the loop ends. It starts over after a
        // move because the new place may touch a label that was already checked.
        for (bool moved = true; moved;) {
            moved = false;
            for (const QRectF& other : placed) {
                if (box.intersects(other)) {
                    box.moveRight(other.left() - 0.1 * dpi);
                    moved = true;
                }
            }
        }
        placed.push_back(box);
        painter.setPen(color);
        painter.drawText(QPointF(box.left(), base), label);
    }
}

}  // namespace qm::report
