#include "views/FrequencyPlot.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "views/PlotStyle.h"

namespace qm::views {
namespace {

constexpr double kNothing = std::numeric_limits<double>::quiet_NaN();
constexpr double kMinRangeDb = 10.0;
constexpr int kLabelRowsAbove = 8;
constexpr int kLabelRowsBelow = 2;
constexpr int kLabelStepsAside = 8;  // places beside a mark, a text height apart

// A level in dBFS as a power ratio re a full-scale sine; NaN (no value) reads as silence.
double Ratio(double dbfs) {
    return std::isnan(dbfs) ? 0.0 : std::pow(10.0, dbfs / 10.0);
}

double Dbfs(double ratio) {
    return ratio > 0.0 ? 10.0 * std::log10(ratio) : -std::numeric_limits<double>::infinity();
}

// The column's level (dBFS): the largest of its bins, or between the two bins around it.
// Only the columns' levels pass through the logarithm, not every bin's.
double ColumnValue(const std::vector<double>& power, std::int32_t first, std::int32_t last, float fraction) {
    if (first < 0) {
        return kNothing;
    }
    if (last < first) {
        const double low = Dbfs(power[static_cast<std::size_t>(first)]);
        const double high = Dbfs(power[static_cast<std::size_t>(first + 1)]);
        if (!std::isfinite(low) || !std::isfinite(high)) {
            return fraction < 0.5f ? low : high;
        }
        return low + (high - low) * fraction;
    }
    double best = 0.0;
    for (std::int32_t k = first; k <= last; ++k) {
        best = std::max(best, power[static_cast<std::size_t>(k)]);
    }
    return Dbfs(best);
}

QColor Lighter(const QColor& color, int alpha) {
    QColor c = color;
    c.setAlpha(alpha);
    return c;
}

}  // namespace

FrequencyPlot::FrequencyPlot(QWidget* parent) : QWidget(parent) {
    setObjectName("spectrumPlot");
    setAttribute(Qt::WA_OpaquePaintEvent);  // the background picture covers every pixel
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    Relayout();
}

QSize FrequencyPlot::sizeHint() const {
    const int h = fontMetrics().height();
    return {h * 44, h * 24};
}

QSize FrequencyPlot::minimumSizeHint() const {
    const int h = fontMetrics().height();
    return {h * 20, h * 10};
}

void FrequencyPlot::SetSampleRate(double sampleRate) {
    if (sampleRate == sampleRate_ || !(sampleRate > 4.0 * kLowHz)) {
        return;
    }
    sampleRate_ = sampleRate;
    Relayout();
    update();
}

void FrequencyPlot::SetLevelRange(double bottomDbfs, double topDbfs) {
    if (!std::isfinite(bottomDbfs) || !std::isfinite(topDbfs)) {
        return;
    }
    if (topDbfs - bottomDbfs < kMinRangeDb) {
        bottomDbfs = topDbfs - kMinRangeDb;
    }
    if (bottomDbfs == bottomDbfs_ && topDbfs == topDbfs_) {
        return;
    }
    bottomDbfs_ = bottomDbfs;
    topDbfs_ = topDbfs;
    Relayout();
    update();
}

void FrequencyPlot::SetShown(Shown shown) {
    if (shown == shown_) {
        return;
    }
    shown_ = shown;
    RebuildMarks();
    UpdateReadout();
    backgroundDirty_ = true;  // the legend names the channels shown
    update();
}

bool FrequencyPlot::IsShown(int channel) const {
    return shown_ == Shown::kBoth || (shown_ == Shown::kLeft) == (channel == kLeftChannel);
}

void FrequencyPlot::SetSpectrum(int channel, const double* levels, std::int32_t bins, double binHz) {
    TakeSpectrum(channel, bins, binHz, [&](std::int32_t k) { return Ratio(levels[k]); });
}

void FrequencyPlot::SetSpectrumPower(int channel, const double* meanSquare, std::int32_t bins, double binHz,
                                     double fullScaleMeanSquare) {
    const double scale = 1.0 / fullScaleMeanSquare;
    TakeSpectrum(channel, bins, binHz, [&](std::int32_t k) { return std::max(0.0, meanSquare[k] * scale); });
}

template <typename RatioOfBin>
void FrequencyPlot::TakeSpectrum(int channel, std::int32_t bins, double binHz, RatioOfBin ratioOfBin) {
    if ((channel != kLeftChannel && channel != kRightChannel) || bins < 2 || !(binHz > 0.0)) {
        return;
    }
    Trace& trace = traces_[static_cast<std::size_t>(channel)];
    const bool fresh = trace.bins != bins || trace.binHz != binHz;
    trace.power.resize(static_cast<std::size_t>(bins));
    for (std::int32_t k = 0; k < bins; ++k) {
        trace.power[static_cast<std::size_t>(k)] = ratioOfBin(k);
    }
    if (fresh) {
        trace.bins = bins;
        trace.binHz = binHz;
        trace.held = trace.power;
        RebuildColumns(trace);
    } else {
        for (std::size_t k = 0; k < trace.power.size(); ++k) {
            trace.held[k] = std::max(trace.held[k], trace.power[k]);
        }
    }
    RebuildTrace(trace);
    RebuildMarks();  // the labels keep clear of the traces as they are now
    UpdateReadout();
    update(plotArea_.toAlignedRect().adjusted(-1, -1, 1, 1));
}

void FrequencyPlot::Clear() {
    for (Trace& trace : traces_) {
        trace.power.clear();
        trace.held.clear();
        trace.bins = 0;
        trace.binHz = 0.0;
        trace.marks = {};
        RebuildColumns(trace);
        RebuildTrace(trace);
    }
    RebuildMarks();
    UpdateReadout();
    update();
}

void FrequencyPlot::SetMarks(int channel, const SpectrumMarks& marks) {
    if (channel != kLeftChannel && channel != kRightChannel) {
        return;
    }
    traces_[static_cast<std::size_t>(channel)].marks = marks;
    RebuildMarks();
    update(plotArea_.toAlignedRect().adjusted(-1, -1, 1, 1));
}

void FrequencyPlot::SetHoldShown(bool shown) {
    if (shown == holdShown_) {
        return;
    }
    holdShown_ = shown;
    RebuildMarks();
    update(plotArea_.toAlignedRect());
}

void FrequencyPlot::ClearHold() {
    for (Trace& trace : traces_) {
        trace.held = trace.power;
        RebuildTrace(trace);
    }
    RebuildMarks();
    update(plotArea_.toAlignedRect());
}

double FrequencyPlot::LevelToY(double dbfs) const {
    return plotArea_.top() + (topDbfs_ - dbfs) / (topDbfs_ - bottomDbfs_) * plotArea_.height();
}

double FrequencyPlot::YToLevel(double y) const {
    return topDbfs_ - (y - plotArea_.top()) / plotArea_.height() * (topDbfs_ - bottomDbfs_);
}

double FrequencyPlot::TraceLevelAt(int channel, double x) const {
    const Trace& trace = traces_[static_cast<std::size_t>(channel == kRightChannel)];
    const auto i = static_cast<std::int64_t>(std::lround(x - plotArea_.left()));
    if (i < 0 || i >= static_cast<std::int64_t>(trace.columnLevels.size())) {
        return kNothing;
    }
    return trace.columnLevels[static_cast<std::size_t>(i)];
}

double FrequencyPlot::HeldLevelAt(int channel, double x) const {
    const Trace& trace = traces_[static_cast<std::size_t>(channel == kRightChannel)];
    const auto i = static_cast<std::int64_t>(std::lround(x - plotArea_.left()));
    if (i < 0 || i >= static_cast<std::int64_t>(trace.heldColumns.size())) {
        return kNothing;
    }
    return trace.heldColumns[static_cast<std::size_t>(i)];
}

void FrequencyPlot::Relayout() {
    const QFontMetrics fm = fontMetrics();
    const int h = fm.height();
    const int left = fm.horizontalAdvance(LevelText(-160.0, 0)) + h;
    const int top = h + h / 2;
    const int bottom = h + h / 2;
    const int right = h;
    plotArea_ = QRectF(left, top, std::max(1, width() - left - right), std::max(1, height() - top - bottom));
    readoutArea_ = QRectF(0, 0, width(), top - 2);
    axis_ = LogFrequencyAxis(kLowHz, std::max(0.5 * sampleRate_, 2.0 * kLowHz), plotArea_.left(),
                             plotArea_.width());
    for (Trace& trace : traces_) {
        RebuildColumns(trace);
        RebuildTrace(trace);
    }
    RebuildMarks();
    UpdateReadout();
    backgroundDirty_ = true;
}

void FrequencyPlot::RebuildColumns(Trace& trace) {
    const auto count = static_cast<std::size_t>(std::ceil(plotArea_.width())) + 1;
    trace.columns.resize(trace.bins > 0 ? count : 0);
    trace.columnLevels.resize(trace.columns.size());
    trace.heldColumns.resize(trace.columns.size());
    if (trace.bins == 0) {
        return;
    }
    const double top = (trace.bins - 1) * trace.binHz;  // the last bin's frequency
    for (std::size_t i = 0; i < count; ++i) {
        const double x = plotArea_.left() + static_cast<double>(i);
        Column& column = trace.columns[i];
        const double f = axis_.ToHz(x);
        if (f > top) {
            column = {-1, -1, 0.0f};
            continue;
        }
        const double from = axis_.ToHz(x - 0.5) / trace.binHz;
        const double to = axis_.ToHz(x + 0.5) / trace.binHz;
        column.first = static_cast<std::int32_t>(std::ceil(from));
        column.last = std::min(static_cast<std::int32_t>(std::ceil(to)) - 1, trace.bins - 1);
        if (column.last < column.first) {
            const double at = f / trace.binHz;
            column.first = std::min(static_cast<std::int32_t>(at), trace.bins - 2);
            column.last = -1;
            column.fraction = static_cast<float>(at - column.first);
        }
    }
}

void FrequencyPlot::RebuildTrace(Trace& trace) {
    trace.path.clear();
    trace.heldPath.clear();
    const double bottom = plotArea_.bottom();
    const double top = plotArea_.top();
    const auto y = [&](double level) { return std::clamp(LevelToY(level), top, bottom); };
    bool drawing = false;
    for (std::size_t i = 0; i < trace.columns.size(); ++i) {
        const Column& c = trace.columns[i];
        const double level = ColumnValue(trace.power, c.first, c.last, c.fraction);
        const double held = ColumnValue(trace.held, c.first, c.last, c.fraction);
        trace.columnLevels[i] = static_cast<float>(level);
        trace.heldColumns[i] = static_cast<float>(held);
        if (std::isnan(level)) {
            drawing = false;
            continue;
        }
        const QPointF at(plotArea_.left() + static_cast<double>(i), y(level));
        const QPointF heldAt(at.x(), y(held));
        if (drawing) {
            trace.path.lineTo(at);
            trace.heldPath.lineTo(heldAt);
        } else {
            trace.path.moveTo(at);
            trace.heldPath.moveTo(heldAt);
            drawing = true;
        }
    }
}

void FrequencyPlot::RebuildMarks() {
    marks_.clear();
    // In order of rank: the fundamentals, the other tones, then the harmonics by order.
    const auto add = [this](int channel, int harmonic, double hz, double level, QString label) {
        if (hz < axis_.lowHz() || hz > axis_.highHz() || level < bottomDbfs_ || level > topDbfs_) {
            return;
        }
        Mark mark;
        mark.channel = channel;
        mark.harmonic = harmonic;
        mark.at = QPointF(FrequencyToX(hz), LevelToY(level));
        mark.label = std::move(label);
        marks_.push_back(std::move(mark));
    };
    const auto toneShown = [this](int channel) {
        const SpectrumMarks& m = traces_[static_cast<std::size_t>(channel)].marks;
        return IsShown(channel) && std::isfinite(m.fundamentalHz) && std::isfinite(m.fundamentalDbfs);
    };
    for (int channel : {kLeftChannel, kRightChannel}) {
        const SpectrumMarks& m = traces_[static_cast<std::size_t>(channel)].marks;
        if (toneShown(channel)) {
            add(channel, 1, m.fundamentalHz, m.fundamentalDbfs,
                QString("%1  %2 dBFS")
                    .arg(FrequencyText(m.fundamentalHz, 2), LevelText(m.fundamentalDbfs, 2)));
        }
    }
    for (int channel : {kLeftChannel, kRightChannel}) {
        const SpectrumMarks& m = traces_[static_cast<std::size_t>(channel)].marks;
        for (int i = 0; toneShown(channel) && i < std::min(m.otherToneCount, kOtherToneMarks); ++i) {
            const auto [hz, level] = m.otherTones[static_cast<std::size_t>(i)];
            if (std::isfinite(hz) && std::isfinite(level)) {
                add(channel, 0, hz, level,
                    QString("tone %1  %2 dBFS").arg(FrequencyText(hz, 1), LevelText(level, 1)));
            }
        }
    }
    for (int harmonic = 2; harmonic <= kHarmonicMarks + 1; ++harmonic) {
        for (int channel : {kLeftChannel, kRightChannel}) {
            const SpectrumMarks& m = traces_[static_cast<std::size_t>(channel)].marks;
            const double dbc = m.harmonicsDbc[static_cast<std::size_t>(harmonic - 2)];
            if (toneShown(channel) && std::isfinite(dbc)) {
                add(channel, harmonic, harmonic * m.fundamentalHz, m.fundamentalDbfs + dbc,
                    QString("%1: %2").arg(harmonic).arg(LevelText(dbc, 1)));
            }
        }
    }
    // The triangles first, so that no label covers one; then the floors' labels at the left
    // edge, then the marks' labels in order of rank.
    const double t = MarkSize();
    std::vector<QRectF> taken;
    for (const Mark& mark : marks_) {
        taken.emplace_back(mark.at.x() - t / 2, mark.at.y() - 2 - t, t, t);
    }
    PlaceFloorLabels(taken);
    RebuildOccupied();
    for (Mark& mark : marks_) {
        PlaceLabel(mark, taken);
    }
}

QString FrequencyPlot::FloorText(int channel) const {
    return QString("floor %1 dBFS")
        .arg(LevelText(traces_[static_cast<std::size_t>(channel)].marks.floorDbfs, 1));
}

// Each shown channel's floor label just under its floor line at the left edge, the right's
// after the left's.
void FrequencyPlot::PlaceFloorLabels(std::vector<QRectF>& taken) {
    const QFontMetrics fm = fontMetrics();
    double x = plotArea_.left() + 4;
    for (int channel : {kLeftChannel, kRightChannel}) {
        QRectF& box = floorLabels_[static_cast<std::size_t>(channel)];
        box = {};
        const Trace& trace = traces_[static_cast<std::size_t>(channel)];
        const double floor = trace.marks.floorDbfs;
        if (!IsShown(channel) || !std::isfinite(floor) || floor <= bottomDbfs_ || floor >= topDbfs_) {
            continue;
        }
        const double w = fm.horizontalAdvance(FloorText(channel)) + 6;
        box = QRectF(x, std::min(LevelToY(floor) + 2, plotArea_.bottom() - fm.height()), w, fm.height());
        taken.push_back(box);
        x += w + fm.height();
    }
}

// The rows the drawn traces and holds cover in each pixel column: a trace is drawn as a line
// from column to column, so between two columns it covers every row between their levels.
void FrequencyPlot::RebuildOccupied() {
    const std::size_t columns = static_cast<std::size_t>(std::max(0.0, std::ceil(plotArea_.width()))) + 1;
    occupied_.assign(columns, {std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest()});
    const auto yOf = [this](float level) {
        return static_cast<float>(
            std::clamp(LevelToY(std::max<double>(level, bottomDbfs_)), plotArea_.top(), plotArea_.bottom()));
    };
    const auto cover = [&](const std::vector<float>& levels) {
        for (std::size_t i = 0; i + 1 < levels.size() && i < columns; ++i) {
            if (std::isnan(levels[i]) || std::isnan(levels[i + 1])) {
                continue;
            }
            const float a = yOf(levels[i]);
            const float b = yOf(levels[i + 1]);
            for (std::size_t c : {i, std::min(i + 1, columns - 1)}) {
                occupied_[c].first = std::min({occupied_[c].first, a, b});
                occupied_[c].second = std::max({occupied_[c].second, a, b});
            }
        }
    };
    for (int channel : {kLeftChannel, kRightChannel}) {
        const Trace& trace = traces_[static_cast<std::size_t>(channel)];
        if (!IsShown(channel) || trace.bins == 0) {
            continue;
        }
        cover(trace.columnLevels);
        if (holdShown_) {
            cover(trace.heldColumns);
        }
    }
}

bool FrequencyPlot::CrossesTraces(const QRectF& rect) const {
    const auto n = static_cast<std::int64_t>(occupied_.size());
    const auto first =
        std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(rect.left() - plotArea_.left())), 0);
    const auto last =
        std::min<std::int64_t>(static_cast<std::int64_t>(std::ceil(rect.right() - plotArea_.left())), n - 1);
    for (std::int64_t i = first; i <= last; ++i) {
        const auto& [top, bottom] = occupied_[static_cast<std::size_t>(i)];
        if (bottom + 1 >= rect.top() && top - 1 <= rect.bottom()) {
            return true;
        }
    }
    return false;
}

// Puts the label in the free place nearest its mark: above it, beside it at its height or
// higher, or below it; a place crossed by a trace or by another label or mark is not free.
// A label that could not sit next to its triangle gets a leader line; without any free place
// the label is left out.
void FrequencyPlot::PlaceLabel(Mark& mark, std::vector<QRectF>& taken) const {
    const QFontMetrics fm = fontMetrics();
    const double w = fm.horizontalAdvance(mark.label) + 6;
    const double h = fm.height();
    const double t = MarkSize();
    const QPointF tip(mark.at.x(), mark.at.y() - 2 - t / 2);  // the triangle's middle
    std::vector<QRectF> places;
    for (int row = 0; row < kLabelRowsAbove; ++row) {
        const double top = mark.at.y() - 2 - t - h - row * h;
        for (const double shift : {0.0, -0.5, 0.5}) {
            places.emplace_back(mark.at.x() - w / 2 + shift * w, top, w, h);
        }
    }
    // Beside the mark, from its height upwards and a little below, further out step by step.
    for (int row = -2; row < kLabelRowsAbove; ++row) {
        const double top = mark.at.y() - 2 - t / 2 - h / 2 - row * h;
        for (int step = 0; step < kLabelStepsAside; ++step) {
            const double out = t / 2 + 2 + step * h;
            places.emplace_back(mark.at.x() + out, top, w, h);
            places.emplace_back(mark.at.x() - out - w, top, w, h);
        }
    }
    for (int row = 0; row < kLabelRowsBelow; ++row) {
        places.emplace_back(mark.at.x() - w / 2, mark.at.y() + 3 + row * h, w, h);
    }
    const auto distance = [&](const QRectF& r) {
        const double dx = std::max({r.left() - tip.x(), 0.0, tip.x() - r.right()});
        const double dy = std::max({r.top() - tip.y(), 0.0, tip.y() - r.bottom()});
        return std::hypot(dx, dy);
    };
    // The nearest free place; the fundamental's label, which is always shown, over a trace
    // when no place is free of them.
    const QRectF* best = nullptr;
    for (const bool clearOfTraces : {true, false}) {
        for (const QRectF& rect : places) {
            if (!plotArea_.contains(rect) || (clearOfTraces && CrossesTraces(rect)) ||
                std::any_of(taken.begin(), taken.end(),
                            [&](const QRectF& r) { return r.intersects(rect); })) {
                continue;
            }
            if (best == nullptr || distance(rect) < distance(*best) - 0.5) {
                best = &rect;
            }
        }
        if (best != nullptr || mark.harmonic != 1) {
            break;
        }
    }
    if (best == nullptr) {
        return;
    }
    mark.labelRect = *best;
    mark.leader = distance(*best) > t;
    taken.push_back(*best);
}

double FrequencyPlot::MarkSize() const {
    return fontMetrics().height() / 2.0;
}

void FrequencyPlot::RebuildBackground() {
    const qreal dpr = devicePixelRatioF();
    background_ = QPixmap((QSizeF(size()) * dpr).toSize());
    background_.setDevicePixelRatio(dpr);
    background_.fill(palette().color(QPalette::Window));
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
    const double stepDb = std::max(1.0, NiceAbove(2.5 * h * (topDbfs_ - bottomDbfs_) / area.height()));
    p.setPen(InkColor());
    for (double db = std::ceil(bottomDbfs_ / stepDb) * stepDb; db <= topDbfs_ + 1e-9; db += stepDb) {
        const double y = std::round(LevelToY(db)) + 0.5;
        p.setPen(QPen(GridColor(), 0));
        p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        p.setPen(InkColor());
        p.drawText(QRectF(0, y - h / 2, area.left() - 4, h), Qt::AlignRight | Qt::AlignVCenter,
                   LevelText(db, stepDb < 1.0 ? 1 : 0));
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
    p.drawText(QRectF(0, 0, area.left() - 4, area.top() - 2), Qt::AlignRight | Qt::AlignVCenter, "dBFS");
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
    if (backgroundDirty_) {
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
        const QPointF triangle[3] = {tip, tip + QPointF(-t / 2, -t), tip + QPointF(t / 2, -t)};
        painter.setPen(QPen(color, 1.0));
        painter.setBrush(mark.harmonic <= 1 ? color : PanelColor());
        painter.drawPolygon(triangle, 3);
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

void FrequencyPlot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Relayout();
}

void FrequencyPlot::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        Relayout();
        update();
    }
}

void FrequencyPlot::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    SetCursor(plotArea_.contains(at) ? at.x() : -1.0, at.y());
}

void FrequencyPlot::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    SetCursor(-1.0, -1.0);
}

QRectF FrequencyPlot::CursorStrip(double x) const {
    return QRectF(std::floor(x) - 1, plotArea_.top(), 4, plotArea_.height());
}

void FrequencyPlot::SetCursor(double x, double y) {
    cursorY_ = y;
    if (x == cursorX_) {
        UpdateReadout();
        return;
    }
    if (cursorX_ >= 0.0) {
        update(CursorStrip(cursorX_).toAlignedRect());
    }
    cursorX_ = x;
    if (cursorX_ >= 0.0) {
        update(CursorStrip(cursorX_).toAlignedRect());
    }
    UpdateReadout();
}

void FrequencyPlot::UpdateReadout() {
    QString text;
    if (cursorX_ >= 0.0) {
        const double hz = XToFrequency(cursorX_);
        text = FrequencyText(hz, hz < 100.0 ? 1 : (hz < 10000.0 ? 0 : 2));
        bool anyTrace = false;
        for (int channel : {kLeftChannel, kRightChannel}) {
            const double level = TraceLevelAt(channel, cursorX_);
            if (!IsShown(channel) || std::isnan(level)) {
                continue;
            }
            anyTrace = true;
            text += QString("   %1 %2")
                        .arg(channel == kLeftChannel ? "L" : "R",
                             std::isfinite(level) ? LevelText(level, 1) + " dBFS" : "silent");
        }
        if (!anyTrace) {
            // No trace there: the level of the mouse's height.
            text += QString("   %1 dBFS").arg(LevelText(YToLevel(cursorY_), 1));
        }
    }
    if (text != readout_) {
        readout_ = text;
        update(readoutArea_.toAlignedRect());
    }
}

}  // namespace qm::views
