// The spectrum plot's painting: the background picture (grid, labels, legend), then the
// traces, the floors, the marks and the cursor over it.

#include "views/FrequencyPlot.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "views/PlotStyle.h"

namespace qm::views {
namespace {

QColor Lighter(const QColor& color, int alpha) {
    QColor c = color;
    c.setAlpha(alpha);
    return c;
}

}  // namespace

// Round levels of the unit shown, about two and a half lines of text apart, each label's middle
// on its grid line (a whole pixel row, so that the line is crisp).
std::vector<std::pair<QString, QRectF>> FrequencyPlot::LevelLabels() const {
    const double h = fontMetrics().height();
    const double stepDb = std::max(1.0, NiceAbove(2.5 * h * (topDbfs_ - bottomDbfs_) / plotArea_.height()));
    std::vector<std::pair<QString, QRectF>> labels;
    const double bottom = bottomDbfs_ + unitOffsetDb_;
    const double top = topDbfs_ + unitOffsetDb_;
    for (double level = std::ceil(bottom / stepDb - 1e-9) * stepDb; level <= top + 1e-9; level += stepDb) {
        const double y = std::round(LevelToY(level - unitOffsetDb_)) + 0.5;
        labels.emplace_back(LevelText(std::abs(level) < 1e-9 ? 0.0 : level, 0),
                            QRectF(0, y - h / 2, plotArea_.left() - 4, h));
    }
    return labels;
}

void FrequencyPlot::RebuildBackground() {
    const qreal dpr = devicePixelRatioF();
    background_ = QPixmap((QSizeF(size()) * dpr).toSize());
    background_.setDevicePixelRatio(dpr);
    background_.fill(PlotGround(palette()));
    backgroundTheme_ = PlotThemeGeneration();
    QPainter p(&background_);
    p.fillRect(plotArea_, PanelColor());
    const QFontMetrics fm = fontMetrics();
    const double h = fm.height();
    const QRectF area = plotArea_;
    // One pixel lines on whole pixel columns and rows, so that they are crisp.
    const auto vertical = [&](double x, const QColor& color) {
        p.setPen(QPen(color, 0));
        const double px = std::round(x) + 0.5;
        p.drawLine(QPointF(px, area.top()), QPointF(px, area.bottom()));
    };
    for (const double hz : axis_.MinorLines()) {
        vertical(axis_.ToX(hz), MinorGridColor());
    }
    for (const auto& [text, rect] : LevelLabels()) {
        const double y = rect.center().y();
        p.setPen(QPen(GridColor(), 0));
        p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        p.setPen(InkColor());
        p.drawText(rect, Qt::AlignRight | Qt::AlignVCenter, text);
    }
    // Decade labels centred on their lines; the one at the left edge starts there, and the
    // axis's end (half the rate) is labelled when it has room beside the last decade's.
    double lastLabelRight = -1e9;
    p.setPen(InkColor());
    for (const double hz : axis_.Decades()) {
        const double x = axis_.ToX(hz);
        vertical(x, GridColor());
        const QString text = DecadeText(hz);
        const double w = fm.horizontalAdvance(text);
        const double from = std::max(area.left(), x - w / 2);
        if (from + w > area.right() + h) {
            continue;
        }
        p.setPen(InkColor());
        p.drawText(QRectF(from - 2, area.bottom() + 2, w + 4, h), Qt::AlignCenter, text);
        lastLabelRight = from + w;
    }
    const QString end = DecadeText(axis_.highHz());
    const double endWidth = fm.horizontalAdvance(end);
    if (area.right() - endWidth > lastLabelRight + h) {
        p.drawText(QRectF(area.right() - endWidth - 2, area.bottom() + 2, endWidth + 4, h),
                   Qt::AlignRight | Qt::AlignVCenter, end);
    }
    p.drawText(QRectF(0, 0, area.left() - 4, area.top() - 2), Qt::AlignRight | Qt::AlignVCenter, unit_);
    // The legend: which colour is which channel.
    double x = area.left();
    for (int channel : {kLeftChannel, kRightChannel}) {
        if (!IsShown(channel)) {
            continue;
        }
        const QString name = channel == kLeftChannel ? "Left" : "Right";
        p.fillRect(QRectF(x, area.top() / 2 - 1, h, 3), ChannelColor(channel));
        p.setPen(InkColor());
        p.drawText(QRectF(x + h + 4, 0, fm.horizontalAdvance(name) + 4, area.top() - 2),
                   Qt::AlignLeft | Qt::AlignVCenter, name);
        x += h + 4 + fm.horizontalAdvance(name) + h;
    }
    p.setPen(QPen(GridColor(), 0));
    p.drawRect(area.adjusted(0.5, 0.5, -0.5, -0.5));
    backgroundDirty_ = false;
}

void FrequencyPlot::paintEvent(QPaintEvent* /*event*/) {
    if (backgroundDirty_ || backgroundTheme_ != PlotThemeGeneration()) {
        RebuildBackground();
    }
    QPainter painter(this);  // clipped to the region that needs it
    painter.drawPixmap(0, 0, background_);
    painter.save();
    painter.setClipRect(plotArea_);
    PaintTraces(painter);
    PaintMarks(painter);
    if (cursorX_ >= 0.0) {
        painter.setPen(QPen(Lighter(InkColor(), 140), 0, Qt::DashLine));
        const double x = std::round(cursorX_) + 0.5;
        painter.drawLine(QPointF(x, plotArea_.top()), QPointF(x, plotArea_.bottom()));
    }
    painter.restore();
    painter.setPen(InkColor());
    painter.drawText(readoutArea_.adjusted(0, 0, -(width() - plotArea_.right()), 0),
                     Qt::AlignRight | Qt::AlignVCenter, readout_);
}

void FrequencyPlot::PaintTraces(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    // The right channel first, so that the left lies on top where both meet.
    for (int channel : {kRightChannel, kLeftChannel}) {
        const Trace& trace = traces_[static_cast<std::size_t>(channel)];
        if (!IsShown(channel) || trace.bins == 0) {
            continue;
        }
        const QColor color = ChannelColor(channel);
        // Cosmetic pens: a line a pixel wide drawn directly, without outlining the path.
        if (holdShown_) {
            QPen held(Lighter(color, 90), 1.0);
            held.setCosmetic(true);
            painter.setPen(held);
            painter.drawPath(trace.heldPath);
        }
        QPen pen(color, 1.0);
        pen.setCosmetic(true);
        painter.setPen(pen);
        painter.drawPath(trace.path);
    }
    // The floors over every trace, so that their labels stay readable.
    for (int channel : {kRightChannel, kLeftChannel}) {
        const Trace& trace = traces_[static_cast<std::size_t>(channel)];
        if (!IsShown(channel) || trace.bins == 0) {
            continue;
        }
        const QColor color = ChannelColor(channel);
        const double floor = trace.marks.floorDbfs;
        if (std::isfinite(floor) && floor > bottomDbfs_ && floor < topDbfs_) {
            const double y = LevelToY(floor);
            painter.setPen(QPen(color, 1.0, Qt::DashLine));
            painter.drawLine(QPointF(plotArea_.left(), y), QPointF(plotArea_.right(), y));
            // The label on a box of the panel's colour, readable over the trace.
            const QRectF& box = floorLabels_[static_cast<std::size_t>(channel)];
            if (!box.isEmpty()) {
                painter.fillRect(box, Lighter(PanelColor(), 220));
                painter.drawText(box, Qt::AlignCenter, FloorText(channel));
            }
        }
    }
}

void FrequencyPlot::PaintMarks(QPainter& painter) const {
    const double t = MarkSize();
    for (const Mark& mark : marks_) {
        const QColor color = ChannelColor(mark.channel);
        const QPointF tip(mark.at.x(), mark.at.y() - 2);
        // The left channel's marks triangles, the right's diamonds, in the same square above
        // the level; the fundamental's filled.
        painter.setPen(QPen(color, 1.0));
        painter.setBrush(mark.harmonic <= 1 ? color : PanelColor());
        if (mark.channel == kRightChannel) {
            const QPointF diamond[4] = {tip, tip + QPointF(-t / 2, -t / 2), tip + QPointF(0, -t),
                                        tip + QPointF(t / 2, -t / 2)};
            painter.drawPolygon(diamond, 4);
        } else {
            const QPointF triangle[3] = {tip, tip + QPointF(-t / 2, -t), tip + QPointF(t / 2, -t)};
            painter.drawPolygon(triangle, 3);
        }
        if (!mark.labelRect.isEmpty()) {
            painter.setPen(color);
            if (mark.leader) {
                const QRectF& r = mark.labelRect;
                const QPointF from(tip.x(), tip.y() - t / 2);
                const QPointF to(std::clamp(from.x(), r.left(), r.right()),
                                 std::clamp(from.y(), r.top(), r.bottom()));
                QColor leader = color;
                leader.setAlpha(170);
                painter.setPen(QPen(leader, 1.0));
                painter.drawLine(from, to);
                painter.setPen(color);
            }
            painter.drawText(mark.labelRect, Qt::AlignCenter, mark.label);
        }
    }
}

}  // namespace qm::views
