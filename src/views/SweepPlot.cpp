#include "views/SweepPlot.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <limits>

namespace qm::views {

namespace {

constexpr double kMarginLeft = 58.0;  // pixels
constexpr double kMarginRight = 12.0;
constexpr double kMarginTop = 10.0;
constexpr double kMarginBottom = 36.0;

bool Shown(AxisScale scale, double value) {
    return std::isfinite(value) && (scale == AxisScale::kLinear || value > 0.0);
}

double Scaled(AxisScale scale, double value) {
    return scale == AxisScale::kLogarithmic ? std::log10(value) : value;
}

// "20", "1k", "0.001": short labels of the grid lines.
QString Label(double value) {
    if (std::abs(value) >= 1000.0) {
        return QString::number(value / 1000.0, 'g', 4) + "k";
    }
    return QString::number(value, 'g', 4);
}

// Linear grid steps of 1, 2 or 5 times a power of ten, about `lines` across the range.
double NiceStep(double span, int lines) {
    const double raw = span / lines;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0}) {
        if (m * power >= raw) {
            return m * power;
        }
    }
    return 10.0 * power;
}

std::vector<double> GridLines(AxisScale scale, double low, double high) {
    std::vector<double> lines;
    if (scale == AxisScale::kLogarithmic) {
        for (double decade = std::pow(10.0, std::floor(std::log10(low))); decade <= high * 1.0001;
             decade *= 10.0) {
            if (decade >= low * 0.9999) {
                lines.push_back(decade);
            }
        }
        return lines;
    }
    const double step = NiceStep(high - low, 6);
    for (double v = std::ceil(low / step) * step; v <= high + step * 1e-6; v += step) {
        lines.push_back(std::abs(v) < step * 1e-6 ? 0.0 : v);
    }
    return lines;
}

}  // namespace

SweepPlot::SweepPlot(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SweepPlot::SetAxes(AxisScale x, double xMin, double xMax, const QString& xTitle, AxisScale y,
                        const QString& yTitle) {
    xScale_ = x;
    xMin_ = xMin;
    xMax_ = xMax > xMin ? xMax : xMin + 1.0;
    xTitle_ = xTitle;
    yScale_ = y;
    yTitle_ = yTitle;
    update();
}

void SweepPlot::SetSeries(std::vector<PlotSeries> series) {
    series_ = std::move(series);
    update();
}

// Linear: the points' span with a margin, at least 1 dB; logarithmic: whole decades around
// the points, at least one.
SweepPlot::Range SweepPlot::VerticalRange() const {
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const PlotSeries& s : series_) {
        for (const QPointF& p : s.points) {
            if (Shown(yScale_, p.y())) {
                low = std::min(low, p.y());
                high = std::max(high, p.y());
            }
        }
    }
    if (yScale_ == AxisScale::kLogarithmic) {
        if (!std::isfinite(low)) {
            return {0.001, 1.0};
        }
        const double bottom = std::pow(10.0, std::floor(std::log10(low)));
        double top = std::pow(10.0, std::ceil(std::log10(high)));
        if (top <= bottom) {
            top = bottom * 10.0;
        }
        return {bottom, top};
    }
    if (!std::isfinite(low)) {
        return {-20.0, 0.0};
    }
    const double span = std::max(1.0, high - low);
    const double step = NiceStep(span, 5);
    return {std::floor((low - 0.1 * span) / step) * step, std::ceil((high + 0.1 * span) / step) * step};
}

double SweepPlot::ToX(double x, const QRectF& area) const {
    const double t =
        (Scaled(xScale_, x) - Scaled(xScale_, xMin_)) / (Scaled(xScale_, xMax_) - Scaled(xScale_, xMin_));
    return area.left() + t * area.width();
}

double SweepPlot::ToY(double y, const Range& range, const QRectF& area) const {
    const double t = (Scaled(yScale_, y) - Scaled(yScale_, range.low)) /
                     (Scaled(yScale_, range.high) - Scaled(yScale_, range.low));
    return area.bottom() - t * area.height();
}

void SweepPlot::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const QRectF area(kMarginLeft, kMarginTop, std::max(10.0, width() - kMarginLeft - kMarginRight),
                      std::max(10.0, height() - kMarginTop - kMarginBottom));
    painter.fillRect(area, Qt::white);
    const Range yRange = VerticalRange();
    DrawGrid(painter, area, yRange);

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(area.adjusted(-4, -4, 4, 4));
    for (const PlotSeries& s : series_) {
        QPen pen(s.color, 1.6);
        pen.setStyle(s.dashed ? Qt::DashLine : Qt::SolidLine);
        pen.setCosmetic(true);
        painter.setPen(pen);
        QPainterPath path;
        bool started = false;
        for (const QPointF& p : s.points) {
            if (!Shown(xScale_, p.x()) || !Shown(yScale_, p.y())) {
                started = false;  // a gap where the axis cannot show the point
                continue;
            }
            const QPointF at(ToX(p.x(), area), ToY(p.y(), yRange, area));
            if (started) {
                path.lineTo(at);
            } else {
                path.moveTo(at);
                started = true;
            }
            painter.setBrush(s.color);
            painter.drawEllipse(at, 2.2, 2.2);
        }
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
    painter.setClipping(false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawRect(area);
    DrawLegend(painter, area);
}

void SweepPlot::DrawGrid(QPainter& painter, const QRectF& area, const Range& yRange) const {
    const QColor grid(210, 210, 210);
    const QColor ink = palette().color(QPalette::WindowText);
    const QFontMetrics metrics(font());
    for (const double x : GridLines(xScale_, xMin_, xMax_)) {
        const double px = ToX(x, area);
        painter.setPen(grid);
        painter.drawLine(QPointF(px, area.top()), QPointF(px, area.bottom()));
        painter.setPen(ink);
        const QString text = Label(x);
        painter.drawText(
            QPointF(px - metrics.horizontalAdvance(text) / 2.0, area.bottom() + metrics.ascent() + 3), text);
    }
    for (const double y : GridLines(yScale_, yRange.low, yRange.high)) {
        const double py = ToY(y, yRange, area);
        painter.setPen(grid);
        painter.drawLine(QPointF(area.left(), py), QPointF(area.right(), py));
        painter.setPen(ink);
        const QString text = Label(y);
        painter.drawText(
            QPointF(area.left() - metrics.horizontalAdvance(text) - 4, py + metrics.ascent() / 2.0 - 1),
            text);
    }
    painter.setPen(ink);
    painter.drawText(
        QRectF(area.left(), area.bottom() + metrics.height() + 2, area.width(), metrics.height()),
        Qt::AlignHCenter, xTitle_);
    painter.save();
    painter.translate(12, area.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-area.height() / 2, -metrics.ascent(), area.height(), metrics.height()),
                     Qt::AlignHCenter, yTitle_);
    painter.restore();
}

void SweepPlot::DrawLegend(QPainter& painter, const QRectF& area) const {
    const QFontMetrics metrics(font());
    double x = area.right() - 8;
    for (auto s = series_.rbegin(); s != series_.rend(); ++s) {
        const double textWidth = metrics.horizontalAdvance(s->name);
        x -= textWidth;
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QPointF(x, area.top() + metrics.ascent() + 4), s->name);
        QPen pen(s->color, 2);
        pen.setStyle(s->dashed ? Qt::DashLine : Qt::SolidLine);
        painter.setPen(pen);
        const double y = area.top() + 4 + metrics.height() / 2.0;
        painter.drawLine(QPointF(x - 22, y), QPointF(x - 4, y));
        x -= 34;
    }
}

}  // namespace qm::views
