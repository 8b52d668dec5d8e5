/*
 * Reduces a channel's bins to one level per pixel column, builds the paths to draw from them, and
 * turns mouse and key input into a cursor with a text readout. Both forms of spectrum become power
 * ratios in TakeSpectrum, which raises the hold and then runs RebuildTrace, RebuildMarks and
 * UpdateReadout in that order, since marks and readout use the column levels just computed.
 * Relayout does the same after a change of size, range or rate, but first renews the plot area,
 * the axis and the map from columns to bins. Traces and mapping stay in dBFS; LevelInUnit adds the
 * unit's offset when text is made.
 */
#include "views/FrequencyPlot.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "views/PlotStyle.h"

namespace qm::views {
namespace {

// Means that a column has no level at all, unlike -infinity, which is a silent trace. NaN compares
// unequal even to itself, so test for it with std::isnan.
constexpr double kNothing = std::numeric_limits<double>::quiet_NaN();
// Also keeps the divisor in LevelToY away from zero.
constexpr double kMinRangeDb = 10.0;

// A level in dBFS as a power ratio re a full-scale sine; NaN (no value) reads as silence.
double Ratio(double dbfs) {
    // -20 dBFS gives 0.01, and -infinity gives 0.
    return std::isnan(dbfs) ? 0.0 : std::pow(10.0, dbfs / 10.0);
}

// The inverse of Ratio: 0.01 gives -20. Zero becomes -infinity, so silence stays apart from NaN,
// which would break the trace.
double Dbfs(double ratio) {
    return ratio > 0.0 ? 10.0 * std::log10(ratio) : -std::numeric_limits<double>::infinity();
}

// The column's level (dBFS): the largest of its bins, or between the two bins around it.
// Only the columns' levels pass through the logarithm, not every bin's.
double ColumnValue(const std::vector<double>& power, std::int32_t first, std::int32_t last, float fraction) {
    if (first < 0) {
        return kNothing;
    }
    // RebuildColumns marks a column that holds no bin this way, and keeps first at bins - 2 or
    // lower, so first + 1 is a valid index.
    if (last < first) {
        const double low = Dbfs(power[static_cast<std::size_t>(first)]);
        const double high = Dbfs(power[static_cast<std::size_t>(first + 1)]);
        // Interpolating from or to -infinity would yield NaN and tear a gap in the trace, so the
        // nearer bin's level is taken as it is.
        if (!std::isfinite(low) || !std::isfinite(high)) {
            return fraction < 0.5f ? low : high;
        }
        // Linear in dB: -40 and -20 with a fraction of 0.25 give -35.
        return low + (high - low) * fraction;
    }
    double best = 0.0;
    for (std::int32_t k = first; k <= last; ++k) {
        best = std::max(best, power[static_cast<std::size_t>(k)]);
    }
    return Dbfs(best);
}

}  // namespace

FrequencyPlot::FrequencyPlot(QWidget* parent) : QWidget(parent) {
    setObjectName("spectrumPlot");
    setAttribute(Qt::WA_OpaquePaintEvent);  // the background picture covers every pixel
    // Without tracking, Qt sends move events only while a button is held down.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);  // the keys move the cursor
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Sets up the areas and the axis now, so that a spectrum handed over before the first resize
    // already has columns to fall into.
    Relayout();
}

QSize FrequencyPlot::sizeHint() const {
    const int h = fontMetrics().height();
    // In text heights, so the plot grows with the font: a height of 16 pixels gives 704 x 384.
    return {h * 44, h * 24};
}

QSize FrequencyPlot::minimumSizeHint() const {
    const int h = fontMetrics().height();
    return {h * 20, h * 10};
}

void FrequencyPlot::SetSampleRate(double sampleRate) {
    // Written as a negated comparison so that NaN is refused too. Above 40 Hz, half the rate lies
    // beyond the 20 Hz that Relayout takes as the lowest top of the axis.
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
    // The top stays and the bottom gives way: -5 to 0 becomes -10 to 0. A reversed range is caught
    // here as well, as its difference is negative.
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
    ForgetLabelPlaces();
    // The traces need no rebuilding, as both channels' columns and paths are kept up to date
    // whichever is shown.
    RebuildMarks();
    UpdateReadout();
    backgroundDirty_ = true;  // the legend names the channels shown
    update();
}

void FrequencyPlot::SetLevelUnit(const QString& unit, double offsetDb) {
    const bool dbfs = unit.isEmpty() || unit == "dBFS" || !std::isfinite(offsetDb);
    const QString name = dbfs ? QString("dBFS") : unit;
    const double offset = dbfs ? 0.0 : offsetDb;
    // Compared after the fallback to dBFS, so an empty name and "dBFS" count as the same unit.
    if (name == unit_ && offset == unitOffsetDb_) {
        return;
    }
    unit_ = name;
    unitOffsetDb_ = offset;
    // The labels' texts change width: they find their places again.
    ForgetLabelPlaces();
    RebuildMarks();
    UpdateReadout();
    backgroundDirty_ = true;
    update();
}

QString FrequencyPlot::LevelInUnit(double dbfs, int decimals) const {
    // With an offset of 6.02 dB, -20 dBFS reads as -13.98 in the unit.
    return LevelText(dbfs + unitOffsetDb_, decimals) + " " + unit_;
}

bool FrequencyPlot::IsShown(int channel) const {
    // For a single channel, the two tests must agree: kLeft with the left channel is true == true,
    // kRight with the right one false == false.
    return shown_ == Shown::kBoth || (shown_ == Shown::kLeft) == (channel == kLeftChannel);
}

void FrequencyPlot::SetSpectrum(int channel, const double* levels, std::int32_t bins, double binHz) {
    TakeSpectrum(channel, bins, binHz, [&](std::int32_t k) { return Ratio(levels[k]); });
}

void FrequencyPlot::SetSpectrumPower(int channel, const double* meanSquare, std::int32_t bins, double binHz,
                                     double fullScaleMeanSquare) {
    // With a full-scale mean square of 0.5, a bin of 0.005 becomes 0.01, which is -20 dBFS. The
    // divisor must be above zero.
    const double scale = 1.0 / fullScaleMeanSquare;
    TakeSpectrum(channel, bins, binHz, [&](std::int32_t k) { return std::max(0.0, meanSquare[k] * scale); });
}

template <typename RatioOfBin>
void FrequencyPlot::TakeSpectrum(int channel, std::int32_t bins, double binHz, RatioOfBin ratioOfBin) {
    // Interpolation in ColumnValue needs two neighbouring bins, hence at least two. The negated
    // test also refuses a NaN spacing.
    if ((channel != kLeftChannel && channel != kRightChannel) || bins < 2 || !(binHz > 0.0)) {
        return;
    }
    Trace& trace = traces_[static_cast<std::size_t>(channel)];
    // Must be worked out before the trace takes the new values. Clear sets bins to 0, so the first
    // spectrum after it counts as fresh.
    const bool fresh = trace.bins != bins || trace.binHz != binHz;
    trace.power.resize(static_cast<std::size_t>(bins));
    for (std::int32_t k = 0; k < bins; ++k) {
        trace.power[static_cast<std::size_t>(k)] = ratioOfBin(k);
    }
    if (fresh) {
        trace.bins = bins;
        trace.binHz = binHz;
        // The old peaks belong to other frequencies, so the hold starts again from this spectrum;
        // this also gives it the size that the loop below relies on.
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
        // Relies on bins being 0 already: it empties the columns, so that RebuildTrace reads
        // nothing from the cleared power and leaves both paths empty.
        RebuildColumns(trace);
        RebuildTrace(trace);
    }
    ForgetLabelPlaces();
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
    // A hold that is drawn takes up rows that new labels keep clear of, so showing or hiding it
    // can change where they go.
    RebuildMarks();
    update(plotArea_.toAlignedRect());
}

void FrequencyPlot::ClearHold() {
    for (Trace& trace : traces_) {
        // Copying the latest spectrum rather than emptying the hold keeps both vectors the same
        // length, as TakeSpectrum and RebuildTrace index them together.
        trace.held = trace.power;
        RebuildTrace(trace);
    }
    RebuildMarks();
    update(plotArea_.toAlignedRect());
}

double FrequencyPlot::LevelToY(double dbfs) const {
    // Not clamped: a level outside the range lands outside the plot area. With -160 to 0 dBFS over
    // 320 pixels, -40 lies 80 pixels below the top.
    return plotArea_.top() + (topDbfs_ - dbfs) / (topDbfs_ - bottomDbfs_) * plotArea_.height();
}

double FrequencyPlot::YToLevel(double y) const {
    return topDbfs_ - (y - plotArea_.top()) / plotArea_.height() * (topDbfs_ - bottomDbfs_);
}

double FrequencyPlot::TraceLevelAt(int channel, double x) const {
    const Trace& trace = traces_[static_cast<std::size_t>(channel == kRightChannel)];
    // Column i is centred on left + i, as in RebuildColumns, so x is rounded to the nearest column
    // rather than cut down.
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
    // At least one pixel each way, however small the widget: LevelToY and YToLevel work with the
    // height, and YToLevel divides by it.
    plotArea_ = QRectF(left, top, std::max(1, width() - left - right), std::max(1, height() - top - bottom));
    readoutArea_ = QRectF(0, 0, width(), top - 2);
    axis_ = LogFrequencyAxis(kLowHz, std::max(0.5 * sampleRate_, 2.0 * kLowHz), plotArea_.left(),
                             plotArea_.width());
    // Columns come before traces, which read them; both need the plot area and the axis set above,
    // and the marks below need the finished column levels.
    for (Trace& trace : traces_) {
        RebuildColumns(trace);
        RebuildTrace(trace);
    }
    ForgetLabelPlaces();  // a new layout: every label finds its place again
    RebuildMarks();
    UpdateReadout();
    backgroundDirty_ = true;
}

void FrequencyPlot::RebuildColumns(Trace& trace) {
    // One more than the width, so that both edges have a column: 600 pixels give 601.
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
        // The spectrum ends before this column, so it is marked empty and the trace stops here.
        if (f > top) {
            column = {-1, -1, 0.0f};
            continue;
        }
        const double from = axis_.ToHz(x - 0.5) / trace.binHz;
        const double to = axis_.ToHz(x + 0.5) / trace.binHz;
        // The column takes the bins from its left edge up to, but not including, its right edge,
        // so a bin on a border goes to one column. Edges at 20.3 and 22.6 give bins 21 to 22;
        // edges at 3.2 and 3.4 give first 4 and last 3, meaning no bin.
        column.first = static_cast<std::int32_t>(std::ceil(from));
        column.last = std::min(static_cast<std::int32_t>(std::ceil(to)) - 1, trace.bins - 1);
        if (column.last < column.first) {
            const double at = f / trace.binHz;
            // At position 3.3 this gives first 3 and fraction 0.3. The cap keeps the bin above
            // within the spectrum.
            column.first = std::min(static_cast<std::int32_t>(at), trace.bins - 2);
            // Below any valid first, so ColumnValue sees last < first and interpolates.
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
    // Puts silence, at -infinity, on the bottom edge and levels above the range on the top edge.
    // The stored column levels stay unclamped for the readout.
    const auto y = [&](double level) { return std::clamp(LevelToY(level), top, bottom); };
    bool drawing = false;
    for (std::size_t i = 0; i < trace.columns.size(); ++i) {
        const Column& c = trace.columns[i];
        const double level = ColumnValue(trace.power, c.first, c.last, c.fraction);
        const double held = ColumnValue(trace.held, c.first, c.last, c.fraction);
        trace.columnLevels[i] = static_cast<float>(level);
        trace.heldColumns[i] = static_cast<float>(held);
        // Trace and hold share their columns, so one test serves both. The next column with a
        // level starts a new piece with moveTo instead of a line across the gap.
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

void FrequencyPlot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Relayout();
}

void FrequencyPlot::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        // A new font changes the margins. A new palette moves nothing, but Relayout also marks the
        // background picture to be painted again.
        Relayout();
        update();
    }
}

void FrequencyPlot::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    // The left margin is wider than zero, so -1 cannot be mistaken for a place in the plot.
    SetCursor(plotArea_.contains(at) ? at.x() : -1.0, at.y());
}

void FrequencyPlot::keyPressEvent(QKeyEvent* event) {
    const double left = plotArea_.left();
    // The last whole pixel inside the area: a width of 600 puts it at left + 599.
    const double right = plotArea_.left() + std::floor(plotArea_.width() - 1.0);
    const double step = (event->modifiers() & Qt::ShiftModifier) != 0 ? 10.0 : 1.0;
    const double from = cursorX_ >= 0.0 ? cursorX_ : std::round(plotArea_.center().x());
    const bool has = cursorX_ >= 0.0;
    double x = -1.0;
    switch (event->key()) {
        case Qt::Key_Left:
            // With no cursor yet, the first press only shows it in the middle; stepping starts
            // with the next.
            x = has ? from - step : from;
            break;
        case Qt::Key_Right:
            x = has ? from + step : from;
            break;
        case Qt::Key_Home:
            x = left;
            break;
        case Qt::Key_End:
            x = right;
            break;
        case Qt::Key_Escape:
            // With nothing to hide, Escape goes on to the base class, so that a parent such as a
            // dialog can act on it. Otherwise x stays -1, which hides the cursor.
            if (!has) {
                QWidget::keyPressEvent(event);
                return;
            }
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    // Without the mouse the readout reads the traces; where there are none, the middle height.
    SetCursor(x < 0.0 ? -1.0 : std::clamp(x, left, right),
              cursorY_ >= 0.0 ? cursorY_ : plotArea_.center().y());
    event->accept();
}

void FrequencyPlot::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    SetCursor(-1.0, -1.0);
}

QRectF FrequencyPlot::CursorStrip(double x) const {
    return QRectF(std::floor(x) - 1, plotArea_.top(), 4, plotArea_.height());
}

void FrequencyPlot::SetCursor(double x, double y) {
    // Stored even when x is unchanged, because where there is no trace the readout shows the level
    // at this height.
    cursorY_ = y;
    if (x == cursorX_) {
        UpdateReadout();
        return;
    }
    if (cursorX_ >= 0.0) {
        // The old strip has to be requested before cursorX_ is overwritten, or the old line would
        // stay on the screen.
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
        // The decimals follow the frequency: 63 Hz asks for one, 1000 Hz for none and 12500 Hz for
        // two.
        text = FrequencyText(hz, hz < 100.0 ? 1 : (hz < 10000.0 ? 0 : 2));
        bool anyTrace = false;
        for (int channel : {kLeftChannel, kRightChannel}) {
            const double level = TraceLevelAt(channel, cursorX_);
            // Only NaN means no trace. A silent trace, at -infinity, still counts and is written
            // as "silent".
            if (!IsShown(channel) || std::isnan(level)) {
                continue;
            }
            anyTrace = true;
            text += QString("   %1 %2")
                        .arg(channel == kLeftChannel ? "L" : "R",
                             std::isfinite(level) ? LevelInUnit(level, 1) : "silent");
        }
        if (!anyTrace) {
            // No trace there: the level of the mouse's height.
            text += "   " + LevelInUnit(YToLevel(cursorY_), 1);
        }
    }
    // Runs on each mouse move and each new spectrum, so the strip is repainted only when its text
    // differs.
    if (text != readout_) {
        readout_ = text;
        update(readoutArea_.toAlignedRect());
    }
}

}  // namespace qm::views
