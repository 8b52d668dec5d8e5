// The sweep plot's cursor: where it may stand (the points' places), the series' values there,
// the readout's lines and box, and the mouse and the keys that move it.

#include "views/SweepPlot.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "views/PlotStyle.h"

namespace qm::views {

namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
constexpr double kBoxPadding = 4.0;  // pixels between the readout's box and its lines

// The unit an axis's title ends with in brackets: "THD, THD+N (%)" gives "%"; none: empty.
QString TitleUnit(const QString& title) {
    const qsizetype open = title.lastIndexOf('(');
    if (!title.endsWith(')') || open < 0) {
        return {};
    }
    return title.mid(open + 1, title.size() - open - 2);
}

// Two places on an axis the same within the rounding of their computation.
bool SamePlace(double a, double b) {
    return std::abs(a - b) <= 1e-9 * std::max(std::abs(a), std::abs(b));
}

// A value as the readout writes it: frequencies in Hz or kHz, a logarithmic axis's values to
// four figures, a linear one's to two decimals with the typographic minus.
QString ValueText(double value, AxisScale scale, const QString& unit) {
    if (unit == "Hz") {
        return FrequencyText(value, std::abs(value) < 10000.0 ? 1 : 2);
    }
    const QString number =
        scale == AxisScale::kLogarithmic ? QString::number(value, 'g', 4) : LevelText(value, 2);
    return unit.isEmpty() ? number : number + " " + unit;
}

}  // namespace

std::vector<double> SweepPlot::CursorPlaces() const {
    std::vector<double> places;
    for (const PlotSeries& s : series_) {
        for (const QPointF& p : s.points) {
            if (Shown(xScale_, p.x()) && Shown(yScale_, p.y())) {
                places.push_back(p.x());
            }
        }
    }
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end(), SamePlace), places.end());
    return places;
}

double SweepPlot::SeriesValueAt(const PlotSeries& series, double x) const {
    // The nearest point at or below x and the nearest at or above it, of those the axes show.
    const QPointF* below = nullptr;
    const QPointF* above = nullptr;
    for (const QPointF& p : series.points) {
        if (!Shown(xScale_, p.x()) || !Shown(yScale_, p.y())) {
            continue;
        }
        if (SamePlace(p.x(), x)) {
            return p.y();
        }
        if (p.x() < x && (below == nullptr || p.x() > below->x())) {
            below = &p;
        }
        if (p.x() > x && (above == nullptr || p.x() < above->x())) {
            above = &p;
        }
    }
    if (below == nullptr || above == nullptr || !Shown(xScale_, x)) {
        return kNone;
    }
    const double t = (Scaled(xScale_, x) - Scaled(xScale_, below->x())) /
                     (Scaled(xScale_, above->x()) - Scaled(xScale_, below->x()));
    const double y =
        Scaled(yScale_, below->y()) + t * (Scaled(yScale_, above->y()) - Scaled(yScale_, below->y()));
    return yScale_ == AxisScale::kLogarithmic ? std::pow(10.0, y) : y;
}

void SweepPlot::SetCursorX(double x) {
    double place = kNone;
    if (Shown(xScale_, x)) {
        double best = std::numeric_limits<double>::infinity();
        for (const double at : CursorPlaces()) {
            const double d = std::abs(Scaled(xScale_, at) - Scaled(xScale_, x));
            if (d < best) {
                best = d;
                place = at;
            }
        }
    }
    if (std::isnan(place) && std::isnan(cursorX_)) {
        return;
    }
    cursorX_ = place;
    UpdateReadout();
    update();
}

// The cursor's place as text, then each series' value there; the cursor keeps its place while
// the series change, moved to the nearest place that is left when its own is gone.
void SweepPlot::UpdateReadout() {
    readout_.clear();
    readoutSeries_.clear();
    if (std::isnan(cursorX_)) {
        return;
    }
    const std::vector<double> places = CursorPlaces();
    if (std::none_of(places.begin(), places.end(), [this](double at) { return SamePlace(at, cursorX_); })) {
        const double was = cursorX_;
        cursorX_ = kNone;
        if (!places.empty()) {
            SetCursorX(was);
        }
        return;
    }
    readout_.push_back(ValueText(cursorX_, xScale_, TitleUnit(xTitle_)));
    readoutSeries_.push_back(-1);
    const QString unit = TitleUnit(yTitle_);
    for (std::size_t i = 0; i < series_.size(); ++i) {
        const double value = SeriesValueAt(series_[i], cursorX_);
        if (std::isfinite(value)) {
            readout_.push_back(series_[i].name + "  " + ValueText(value, yScale_, unit));
            readoutSeries_.push_back(static_cast<int>(i));
        }
    }
}

// The lines one under the other from the plot's top, in as many columns as the plot's height
// needs; the box in the half of the plot that the cursor is not in.
std::vector<QRectF> SweepPlot::ReadoutLayout() const {
    std::vector<QRectF> lines;
    if (readout_.isEmpty()) {
        return lines;
    }
    const QRectF area = plotArea();
    const QFontMetrics metrics = fontMetrics();
    const double h = metrics.height();
    const auto perColumn =
        static_cast<qsizetype>(std::max(1.0, std::floor((area.height() - 4.0 * kBoxPadding) / h)));
    const qsizetype columns = (readout_.size() + perColumn - 1) / perColumn;
    std::vector<double> widths(static_cast<std::size_t>(columns), 0.0);
    for (qsizetype i = 0; i < readout_.size(); ++i) {
        double& w = widths[static_cast<std::size_t>(i / perColumn)];
        w = std::max(w, static_cast<double>(metrics.horizontalAdvance(readout_[i])));
    }
    double total = kBoxPadding;
    for (const double w : widths) {
        total += w + 2.0 * kBoxPadding;
    }
    const bool cursorRight = ToX(cursorX_, area) > area.center().x();
    double left = cursorRight ? area.left() + 2.0 * kBoxPadding : area.right() - 2.0 * kBoxPadding - total;
    left = std::max(left, area.left() + kBoxPadding) + kBoxPadding;  // wider than the plot: from its left
    const double top = area.top() + 2.0 * kBoxPadding;
    for (qsizetype i = 0; i < readout_.size(); ++i) {
        const auto column = static_cast<std::size_t>(i / perColumn);
        const double row = static_cast<double>(i % perColumn);
        lines.emplace_back(left, top + row * h, widths[column], h);
        if ((i + 1) % perColumn == 0) {
            left += widths[column] + 2.0 * kBoxPadding;
        }
    }
    return lines;
}

QRectF SweepPlot::readoutRect() const {
    QRectF box;
    for (const QRectF& line : ReadoutLayout()) {
        box = box.isNull() ? line : box.united(line);
    }
    return box.isNull() ? box : box.adjusted(-kBoxPadding, -kBoxPadding, kBoxPadding, kBoxPadding);
}

double SweepPlot::FromX(double px, const QRectF& area) const {
    const double t = (px - area.left()) / area.width();
    const double scaled = Scaled(xScale_, xMin_) + t * (Scaled(xScale_, xMax_) - Scaled(xScale_, xMin_));
    return xScale_ == AxisScale::kLogarithmic ? std::pow(10.0, scaled) : scaled;
}

// The dashed line as the spectrum's cursor is drawn, a ring around each series' value there,
// and the box of readings, each series' line in its colour.
void SweepPlot::DrawCursor(QPainter& painter, const QRectF& area, const Range& yRange) const {
    if (std::isnan(cursorX_) || readout_.isEmpty()) {
        return;
    }
    QColor ink = InkColor();
    ink.setAlpha(140);
    const double x = std::round(ToX(cursorX_, area)) + 0.5;
    painter.setPen(QPen(ink, 0, Qt::DashLine));
    painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(area);
    for (const PlotSeries& s : series_) {
        const double value = SeriesValueAt(s, cursorX_);
        if (std::isfinite(value)) {
            painter.setPen(QPen(ShownColor(s), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(QPointF(x, ToY(value, yRange, area)), 3.0 + s.lineWidth, 3.0 + s.lineWidth);
        }
    }
    painter.setClipping(false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QRectF box = readoutRect();
    QColor ground = PanelColor();
    ground.setAlpha(235);
    painter.fillRect(box, ground);
    painter.setPen(QPen(GridColor(), 0));
    painter.drawRect(box);
    const std::vector<QRectF> lines = ReadoutLayout();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int series = readoutSeries_[i];
        painter.setPen(series < 0 ? InkColor() : ShownColor(series_[static_cast<std::size_t>(series)]));
        painter.drawText(lines[i], Qt::AlignLeft | Qt::AlignVCenter, readout_[static_cast<qsizetype>(i)]);
    }
}

void SweepPlot::mouseMoveEvent(QMouseEvent* event) {
    const QRectF area = plotArea();
    const QPointF at = event->position();
    SetCursorX(area.contains(at) ? FromX(at.x(), area) : kNone);
}

void SweepPlot::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    SetCursorX(kNone);
}

void SweepPlot::keyPressEvent(QKeyEvent* event) {
    const std::vector<double> places = CursorPlaces();
    if (places.empty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    const auto here =
        std::find_if(places.begin(), places.end(), [this](double at) { return SamePlace(at, cursorX_); });
    const bool has = here != places.end();
    switch (event->key()) {
        case Qt::Key_Right:
            SetCursorX(!has ? places.front() : (here + 1 != places.end() ? *(here + 1) : *here));
            break;
        case Qt::Key_Left:
            SetCursorX(!has ? places.back() : (here != places.begin() ? *(here - 1) : *here));
            break;
        case Qt::Key_Home:
            SetCursorX(places.front());
            break;
        case Qt::Key_End:
            SetCursorX(places.back());
            break;
        case Qt::Key_Escape:
            if (!has) {
                QWidget::keyPressEvent(event);
                return;
            }
            SetCursorX(kNone);
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

}  // namespace qm::views
