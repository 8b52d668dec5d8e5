#include "views/SweepPlot.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <limits>

#include "views/PlotStyle.h"

namespace qm::views {

namespace {

constexpr double kGap = 4.0;             // pixels between a text and what it labels
constexpr double kLegendLine = 22.0;     // the sample line before a legend entry's name
constexpr double kLegendSpacing = 14.0;  // between two legend entries

// "20", "1k", "0.001": short labels of the grid lines.
QString Label(double value) {
    if (std::abs(value) >= 1000.0) {
        return QString::number(value / 1000.0, 'g', 4) + "k";
    }
    // Four significant digits also hide the rounding error that GridLines gathers by repeated
    // addition.
    return QString::number(value, 'g', 4);
}

// Linear grid steps of 1, 2 or 5 times a power of ten, about `lines` across the range.
double NiceStep(double span, int lines) {
    // The span must be positive for the logarithm. The step is rounded up, so the lines don't
    // crowd: a span of 100 over 6 gives raw 16.7 and power 10, hence 20; raw 7.4 passes 5 and
    // falls through to 10.
    const double raw = span / lines;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0}) {
        if (m * power >= raw) {
            return m * power;
        }
    }
    return 10.0 * power;
}

// The grid's lines: whole decades on a logarithmic axis, else about `lines` steps of 1, 2 or 5
// times a power of ten.
std::vector<double> GridLines(AxisScale scale, double low, double high, int lines = 6) {
    std::vector<double> at;
    if (scale == AxisScale::kLogarithmic) {
        for (double decade = std::pow(10.0, std::floor(std::log10(low))); decade <= high * 1.0001;
             decade *= 10.0) {
            if (decade >= low * 0.9999) {
                at.push_back(decade);
            }
        }
        return at;
    }
    const double step = NiceStep(high - low, std::max(1, lines));
    for (double v = std::ceil(low / step) * step; v <= high + step * 1e-6; v += step) {
        at.push_back(std::abs(v) < step * 1e-6 ? 0.0 : v);
    }
    return at;
}

// The vertical axis's grid lines: about one for every two lines of text of the plot's height,
// at most six, so that their labels never meet.
int YLineCount(const QRectF& area, const QFontMetrics& metrics) {
    return std::clamp(static_cast<int>(area.height() / (2.0 * metrics.height())), 1, 6);
}

// A marker: a filled dot for the left channel's series, an open square for the right's.
void DrawMarker(QPainter& painter, PlotMarker marker, const QColor& color, QPointF at, double r) {
    if (marker == PlotMarker::kSquare) {
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(at.x() - r, at.y() - r, 2 * r, 2 * r));
    } else {
        painter.setBrush(color);
        painter.drawEllipse(at, r * 0.8, r * 0.8);
    }
    painter.setBrush(Qt::NoBrush);
}

}  // namespace

bool SweepPlot::Shown(AxisScale scale, double value) {
    return std::isfinite(value) && (scale == AxisScale::kLinear || value > 0.0);
}

double SweepPlot::Scaled(AxisScale scale, double value) {
    return scale == AxisScale::kLogarithmic ? std::log10(value) : value;
}

QColor ShownColor(const PlotSeries& series) {
    return series.channel >= 0 ? SeriesColor(series.channel, series.shade) : OnPlotGround(series.color);
}

SweepPlot::SweepPlot(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);  // the keys move the cursor
}

void SweepPlot::SetAxes(AxisScale x, double xMin, double xMax, const QString& xTitle, AxisScale y,
                        const QString& yTitle) {
    xScale_ = x;
    xMin_ = xMin;
    xMax_ = xMax > xMin ? xMax : xMin + 1.0;
    xTitle_ = xTitle;
    yScale_ = y;
    yTitle_ = yTitle;
    UpdateReadout();
    update();
}

void SweepPlot::SetSeries(std::vector<PlotSeries> series) {
    series_ = std::move(series);
    UpdateReadout();
    update();
}

// Linear: the points' span with a margin, at least 1 dB; logarithmic: whole decades around
// the points, at least one.
SweepPlot::Range SweepPlot::VerticalRange() const {
    // Both stay infinite when no point can be shown, which the tests below use to choose a default
    // range.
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
        // Points from 0.003 to 0.2 give 0.001 to 1. When all lie exactly on one decade, floor and
        // ceil agree, and the top is raised by a decade so that ToY has a span to divide by.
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
    // The minimum span also keeps NiceStep from getting zero when all points are level. Points
    // from -95 to -60 have span 35 and step 10; with the margin of 3.5 on both sides the range
    // becomes -100 to -50.
    const double span = std::max(1.0, high - low);
    const double step = NiceStep(span, 5);
    return {std::floor((low - 0.1 * span) / step) * step, std::ceil((high + 0.1 * span) / step) * step};
}

// Not limited to the area: a value outside the axis lands outside it, and callers clip or clamp.
// On a logarithmic axis from 20 to 20000, 200 lies a third of the way across.
double SweepPlot::ToX(double x, const QRectF& area) const {
    const double t =
        (Scaled(xScale_, x) - Scaled(xScale_, xMin_)) / (Scaled(xScale_, xMax_) - Scaled(xScale_, xMin_));
    return area.left() + t * area.width();
}

// Subtracted from the bottom because widget y grows downwards.
double SweepPlot::ToY(double y, const Range& range, const QRectF& area) const {
    const double t = (Scaled(yScale_, y) - Scaled(yScale_, range.low)) /
                     (Scaled(yScale_, range.high) - Scaled(yScale_, range.low));
    return area.bottom() - t * area.height();
}

void SweepPlot::SetNoteFrom(double fromX, const QString& note) {
    noteFromX_ = fromX;
    note_ = note;
    update();
}

// The legend's entries laid out in rows across `width` pixels from `left`: their rectangles,
// the first row's top at 0. A note, when there is one, is the last entry.
static std::vector<QRectF> LegendLayout(const std::vector<PlotSeries>& series, const QString& note,
                                        const QFontMetrics& metrics, double left, double width) {
    std::vector<QString> names;
    for (const PlotSeries& s : series) {
        names.push_back(s.name);
    }
    if (!note.isEmpty()) {
        names.push_back(note);
    }
    std::vector<QRectF> rects;
    double x = left;
    double y = 0.0;
    double rowHeight = metrics.height();
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Two pixels beyond the text's advance: drawn at a fractional scale (1.5 times) the
        // text takes a little more than its advance in whole pixels, and a note given no more
        // would wrap its last word onto a line it has no room for.
        const double w = std::min(width, kLegendLine + kGap + metrics.horizontalAdvance(names[i]) + 2.0);
        // A note wider than the plot takes as many lines as it needs.
        const bool isNote = !note.isEmpty() && i + 1 == names.size();
        const double h = isNote
                             ? metrics
                                   .boundingRect(QRect(0, 0, static_cast<int>(w - kLegendLine - kGap), 10000),
                                                 Qt::TextWordWrap, names[i])
                                   .height()
                             : metrics.height();
        if (x > left && x + w > left + width) {
            x = left;
            y += rowHeight;
            rowHeight = metrics.height();
        }
        rects.emplace_back(x, y, w, h);
        rowHeight = std::max(rowHeight, h);
        x += w + kLegendSpacing;
    }
    return rects;
}

// Compared with the axis on each use, so SetAxes and SetNoteFrom may be called in either order; a
// note starting at or past the axis's end takes no legend room.
QString SweepPlot::ShownNote() const {
    return noteFromX_ < xMax_ ? note_ : QString();
}

double SweepPlot::LegendHeight(double width) const {
    const std::vector<QRectF> rects = LegendLayout(series_, ShownNote(), fontMetrics(), 0.0, width);
    // The last entry's bottom is the whole legend's, because only the note can be taller than one
    // line and it comes last.
    return rects.empty() ? 0.0 : rects.back().bottom();
}

QRectF SweepPlot::plotArea() const {
    const QFontMetrics metrics = fontMetrics();
    // Room on the left for the vertical title and the widest level label that can occur.
    const double left = metrics.height() + kGap + metrics.horizontalAdvance("-0.0001") + kGap;
    // Horizontal labels are centred on their grid lines, so one at the right edge reaches half its
    // width past the area.
    const double right = metrics.horizontalAdvance("20k") / 2.0 + kGap;
    const double width = std::max(10.0, this->width() - left - right);
    // The width must be known first, since it decides the legend's rows. The half line leaves room
    // for a level label centred on the top edge.
    const double top = LegendHeight(width) + kGap + metrics.height() / 2.0;
    // One row for the axis labels and one for the title, as DrawGrid and xTitleRect place them.
    const double bottom = 2.0 * metrics.height() + 2.0 * kGap;
    return {left, top, width, std::max(10.0, height() - top - bottom)};
}

std::vector<QRectF> SweepPlot::legendRects() const {
    const QRectF area = plotArea();
    std::vector<QRectF> rects = LegendLayout(series_, ShownNote(), fontMetrics(), area.left(), area.width());
    // Drops the note's entry, so that rectangle i belongs to series i, as DrawLegend relies on.
    rects.resize(std::min(rects.size(), series_.size()));
    return rects;
}

QRectF SweepPlot::xTitleRect() const {
    const QRectF area = plotArea();
    const QFontMetrics metrics = fontMetrics();
    const double width = metrics.horizontalAdvance(xTitle_) + 2;
    return {area.center().x() - width / 2.0, area.bottom() + metrics.height() + 2.0 * kGap, width,
            static_cast<double>(metrics.height())};
}

QRectF SweepPlot::yTitleRect() const {
    const QRectF area = plotArea();
    const QFontMetrics metrics = fontMetrics();
    const double length = metrics.horizontalAdvance(yTitle_) + 2;
    // Drawn turned a quarter to the left, its middle at the area's middle height.
    return {kGap / 2.0, area.center().y() - length / 2.0, static_cast<double>(metrics.height()), length};
}

QRectF SweepPlot::noteRect() const {
    if (ShownNote().isEmpty()) {
        return {};
    }
    const QRectF area = plotArea();
    // A shown note is the last entry, so the layout is not empty here.
    return LegendLayout(series_, note_, fontMetrics(), area.left(), area.width()).back();
}

QSize SweepPlot::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    return {40 * metrics.averageCharWidth() + 160, 16 * metrics.height()};
}

QSize SweepPlot::minimumSizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    return {22 * metrics.averageCharWidth() + 100, 10 * metrics.height()};
}

void SweepPlot::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), PlotGround(palette()));
    const QRectF area = plotArea();
    painter.fillRect(area, PanelColor());
    const Range yRange = VerticalRange();
    DrawGrid(painter, area, yRange);
    DrawNote(painter, area);

    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(area.adjusted(-4, -4, 4, 4));
    // The last series first: the first lies on top where they meet.
    for (auto s = series_.rbegin(); s != series_.rend(); ++s) {
        DrawSeries(painter, *s, area, yRange);
    }
    painter.setClipping(false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The frame in the highlight colour while the keys move the cursor.
    painter.setPen(hasFocus() ? QPen(palette().color(QPalette::Highlight), 2.0) : QPen(PlotText(palette())));
    painter.drawRect(area);
    DrawLegend(painter);
    DrawCursor(painter, area, yRange);
}

void SweepPlot::DrawSeries(QPainter& painter, const PlotSeries& s, const QRectF& area,
                           const Range& yRange) const {
    const QColor color = ShownColor(s);
    QPen pen(color, s.lineWidth);
    pen.setStyle(s.dashed ? Qt::DashLine : Qt::SolidLine);
    pen.setCosmetic(true);
    painter.setPen(pen);
    QPainterPath path;
    bool started = false;
    const double r = 1.2 + s.lineWidth;  // the markers' half size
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
        DrawMarker(painter, s.marker, color, at, r);
    }
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

// The part of the axis the note is about shaded, and the note among the legend's entries with
// a swatch of that shade.
void SweepPlot::DrawNote(QPainter& painter, const QRectF& area) const {
    const QRectF entry = noteRect();
    if (entry.isEmpty()) {
        return;
    }
    const QColor shade = ShadeColor();
    const double from = std::clamp(ToX(noteFromX_, area), area.left(), area.right());
    painter.fillRect(QRectF(from, area.top(), area.right() - from, area.height()), shade);
    const QColor edge = DarkPlots() ? GridColor() : QColor(150, 150, 150);
    painter.setPen(QPen(edge, 1.0, Qt::DashLine));
    painter.drawLine(QPointF(from, area.top()), QPointF(from, area.bottom()));
    const QRectF swatch(entry.left() + 2, entry.top() + 2, kLegendLine - 4, fontMetrics().height() - 4);
    painter.fillRect(swatch, shade);
    painter.setPen(edge);
    painter.drawRect(swatch);
    painter.setPen(PlotText(palette()));
    const QRectF text(entry.left() + kLegendLine + kGap, entry.top(), entry.width() - kLegendLine - kGap,
                      entry.height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, note_);
}

// About one line for every two lines of text; on a linear axis two at the least where the
// height has room for them a line and a half apart, so that its scale can be read (a low plot
// of a few dB would otherwise find one 1-2-5 step inside its range, or none).
std::vector<double> SweepPlot::YGridLines(const QRectF& area, const Range& yRange) const {
    const QFontMetrics metrics(font());
    int count = YLineCount(area, metrics);
    std::vector<double> lines = GridLines(yScale_, yRange.low, yRange.high, count);
    const auto apart = [&](const std::vector<double>& at) {
        return at.size() < 2 ||
               std::abs(ToY(at[1], yRange, area) - ToY(at[0], yRange, area)) >= 1.5 * metrics.height();
    };
    while (yScale_ == AxisScale::kLinear && lines.size() < 2 && count < 12) {
        std::vector<double> more = GridLines(yScale_, yRange.low, yRange.high, ++count);
        if (!apart(more)) {
            break;
        }
        lines = std::move(more);
    }
    return lines;
}

std::vector<std::pair<double, QRectF>> SweepPlot::yLabels() const {
    return YLabels(plotArea(), VerticalRange());
}

// Each grid line's label beside it; on a logarithmic axis whose decades lie closer than a
// label's room, every second (or third...) decade's only.
std::vector<std::pair<double, QRectF>> SweepPlot::YLabels(const QRectF& area, const Range& yRange) const {
    const QFontMetrics metrics(font());
    const std::vector<double> lines = YGridLines(area, yRange);
    std::size_t every = 1;
    if (lines.size() > 1) {
        const double apart = std::abs(ToY(lines[1], yRange, area) - ToY(lines[0], yRange, area));
        while (every < lines.size() && apart * static_cast<double>(every) < 1.5 * metrics.height()) {
            ++every;
        }
    }
    std::vector<std::pair<double, QRectF>> labels;
    for (std::size_t i = 0; i < lines.size(); i += every) {
        const double py = ToY(lines[i], yRange, area);
        const double w = metrics.horizontalAdvance(Label(lines[i]));
        labels.emplace_back(lines[i],
                            QRectF(area.left() - kGap - w, py - metrics.height() / 2.0, w, metrics.height()));
    }
    return labels;
}

void SweepPlot::DrawGrid(QPainter& painter, const QRectF& area, const Range& yRange) const {
    const QColor grid = DarkPlots() ? GridColor() : QColor(210, 210, 210);
    const QColor ink = PlotText(palette());
    const QFontMetrics metrics(font());
    for (const double x : GridLines(xScale_, xMin_, xMax_)) {
        const double px = ToX(x, area);
        painter.setPen(grid);
        painter.drawLine(QPointF(px, area.top()), QPointF(px, area.bottom()));
        painter.setPen(ink);
        const QString text = Label(x);
        painter.drawText(
            QPointF(px - metrics.horizontalAdvance(text) / 2.0, area.bottom() + metrics.ascent() + kGap),
            text);
    }
    for (const double y : YGridLines(area, yRange)) {
        const double py = ToY(y, yRange, area);
        painter.setPen(grid);
        painter.drawLine(QPointF(area.left(), py), QPointF(area.right(), py));
    }
    painter.setPen(ink);
    for (const auto& [y, rect] : YLabels(area, yRange)) {
        painter.drawText(rect, Qt::AlignRight | Qt::AlignVCenter, Label(y));
    }
    painter.setPen(ink);
    painter.drawText(xTitleRect(), Qt::AlignCenter, xTitle_);
    const QRectF y = yTitleRect();
    painter.save();
    painter.translate(y.center());
    painter.rotate(-90);
    painter.drawText(QRectF(-y.height() / 2.0, -y.width() / 2.0, y.height(), y.width()), Qt::AlignCenter,
                     yTitle_);
    painter.restore();
}

void SweepPlot::DrawLegend(QPainter& painter) const {
    const QFontMetrics metrics(font());
    const std::vector<QRectF> rects = legendRects();
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const PlotSeries& s = series_[i];
        const QRectF& r = rects[i];
        const QColor color = ShownColor(s);
        QPen pen(color, std::max(2.0, s.lineWidth));
        pen.setStyle(s.dashed ? Qt::DashLine : Qt::SolidLine);
        painter.setPen(pen);
        const double y = r.center().y();
        painter.drawLine(QPointF(r.left(), y), QPointF(r.left() + kLegendLine, y));
        const QPointF mid(r.left() + kLegendLine / 2.0, y);
        DrawMarker(painter, s.marker, color, mid, 3.0);
        painter.setPen(PlotText(palette()));
        painter.drawText(
            QRectF(r.left() + kLegendLine + kGap, r.top(), r.width() - kLegendLine - kGap, r.height()),
            Qt::AlignLeft | Qt::AlignVCenter, s.name);
    }
}

}  // namespace qm::views
