/*
 * Turns one trace into two stacked panes, the signal above and its residual below, by keeping
 * everything a paint needs ready in members. SetPicture copies the samples, measures their peaks
 * and derives from these the vertical range and the residual's gain; only then can captions and
 * paths be built. Relayout derives the pane rectangles from widget size and font height and
 * rebuilds the paths, which hold widget coordinates. Painting reads this state and changes none of
 * it.
 */
#include "views/ScopePlot.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "views/PlotStyle.h"

namespace qm::views {
namespace {

constexpr double kFullScale = 32768.0;  // sample units of a full-scale peak
constexpr double kMinRange = 1e-4;      // of full scale: the narrowest signal pane
// Upper limit for a residual close to zero, whose gain would otherwise grow without bound.
constexpr double kMaxGain = 1e7;
constexpr double kFill = 0.9;  // the residual's peak fills this much of its pane's half height

QString FullScaleText(double fraction) {
    return QString("\u00B1%1 FS").arg(QString::number(fraction, 'g', 3));
}

}  // namespace

ScopePlot::ScopePlot(QWidget* parent) : QWidget(parent) {
    setObjectName("scopePlot");
    // Qt does not erase the background under this attribute, so paintEvent has to fill the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    RebuildCaptions();
    Relayout();
}

QSize ScopePlot::sizeHint() const {
    const int h = fontMetrics().height();
    return {h * 30, h * 24};
}

QSize ScopePlot::minimumSizeHint() const {
    const int h = fontMetrics().height();
    return {h * 16, h * 10};
}

// A null array or a count of zero or less ends in the cleared state, so the paths and captions
// never see half a picture.
void ScopePlot::SetPicture(const ScopePicture& picture) {
    const auto count = static_cast<std::size_t>(std::max(picture.count, 0));
    if (count == 0 || picture.signal == nullptr || picture.residual == nullptr) {
        Clear();
        return;
    }
    signal_.assign(picture.signal, picture.signal + count);
    residual_.assign(picture.residual, picture.residual + count);
    start_ = picture.start;
    periodSamples_ = picture.periodSamples;
    // TimeToX divides by the period when triggered, so a trigger without a positive period is
    // drawn free running.
    triggered_ = picture.triggered && picture.periodSamples > 0.0;
    channel_ = picture.channel;
    frequencyHz_ = picture.frequencyHz;
    signalPeak_ = 0.0;
    residualPeak_ = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
        signalPeak_ = std::max(signalPeak_, std::abs(signal_[k]));
        residualPeak_ = std::max(residualPeak_, std::abs(residual_[k]));
    }
    // With 1-2-5 steps, a peak of 6000 is 0.183 of full scale and gives the range 0.2, or 6553.6
    // units. A residual peak of 3 then allows 0.9 * 6553.6 / 3 = 1966, stepped down to a gain of
    // 1000. The gain depends on the range, so the range comes first.
    signalRange_ = kFullScale * std::max(kMinRange, NiceAbove(signalPeak_ / kFullScale));
    residualGain_ = residualPeak_ > 0.0
                        ? std::clamp(NiceBelow(kFill * signalRange_ / residualPeak_), 1.0, kMaxGain)
                        : 1.0;
    RebuildCaptions();
    RebuildPaths();
    update();
}

// The channel and start time keep their old values; with no samples neither shows.
void ScopePlot::Clear() {
    signal_.clear();
    residual_.clear();
    triggered_ = false;
    periodSamples_ = 0.0;
    signalPeak_ = residualPeak_ = 0.0;
    signalRange_ = kFullScale;
    residualGain_ = 1.0;
    frequencyHz_ = std::numeric_limits<double>::quiet_NaN();
    RebuildCaptions();
    RebuildPaths();
    update();
}

// Triggered, a period of 48 samples makes the span 96, so time 48 falls in the middle. Free
// running, the last sample lands on the right edge, and the floor of 1 avoids dividing by zero for
// a single sample.
double ScopePlot::TimeToX(double samples) const {
    const double span = triggered_ ? kPeriods * periodSamples_
                                   : std::max<double>(1.0, static_cast<double>(signal_.size()) - 1.0);
    return signalArea_.left() + samples / span * signalArea_.width();
}

// Each pane gets a caption strip above it. With a font height of 16 and a widget height of 300,
// usable is 252: the signal pane runs from 20 to 159, the residual pane from 183 to 296. The lower
// bounds keep both rectangles positive in a tiny widget.
void ScopePlot::Relayout() {
    const int h = fontMetrics().height();
    const double left = h / 2.0;
    const double right = width() - h / 2.0;
    const double usable = std::max(4.0, height() - 2.0 * (h + 4.0) - h / 2.0);
    const double signalHeight = std::round(usable * 0.55);
    signalArea_ = QRectF(left, h + 4.0, std::max(1.0, right - left), signalHeight);
    residualArea_ = QRectF(left, signalArea_.bottom() + h + 8.0, signalArea_.width(),
                           std::max(1.0, usable - signalHeight));
    RebuildPaths();
}

void ScopePlot::RebuildPaths() {
    signalPath_.clear();
    residualPath_.clear();
    const std::size_t count = signal_.size();
    // A start of 10.25 puts the first sample at time -10.25, left of the pane, where PaintPane's
    // clip hides it.
    const double x0 = triggered_ ? -start_ : 0.0;  // picture time of signal_[0]
    const double signalScale = signalArea_.height() / 2.0 / signalRange_;
    // The residual pane's half height stands for signalRange_ / residualGain_ sample units.
    const double residualScale = residualArea_.height() / 2.0 / signalRange_ * residualGain_;
    const double signalMid = signalArea_.center().y();
    const double residualMid = residualArea_.center().y();
    for (std::size_t k = 0; k < count; ++k) {
        const double x = TimeToX(x0 + static_cast<double>(k));
        const QPointF s(x, signalMid - signal_[k] * signalScale);
        // The gain never drops below 1, so a residual larger than the signal's range would leave
        // its pane; it is held flat at the edge instead.
        const QPointF r(x, std::clamp(residualMid - residual_[k] * residualScale, residualArea_.top(),
                                      residualArea_.bottom()));
        if (k == 0) {
            signalPath_.moveTo(s);
            residualPath_.moveTo(r);
        } else {
            signalPath_.lineTo(s);
            residualPath_.lineTo(r);
        }
    }
}

void ScopePlot::RebuildCaptions() {
    const QString channel = channel_ == kRightChannel ? "Right" : "Left";
    if (signal_.empty()) {
        signalCaption_ = "No signal";
        residualCaption_ = "Residual";
        return;
    }
    // A peak of 16384 gives 20 * log10(0.5) = -6.02 dBFS; zero has no logarithm and reads as
    // silent.
    const QString peak =
        signalPeak_ > 0.0
            ? QString("peak %1 dBFS").arg(LevelText(20.0 * std::log10(signalPeak_ / kFullScale), 1))
            : QString("silent");
    if (triggered_) {
        signalCaption_ =
            QString("%1, %2, two periods   %3   %4")
                .arg(channel, FrequencyText(frequencyHz_, 2), peak, FullScaleText(signalRange_ / kFullScale));
    } else {
        signalCaption_ = QString("%1, no tone: free running   %2   %3")
                             .arg(channel, peak, FullScaleText(signalRange_ / kFullScale));
    }
    // Seven digits write gains up to 5000000 without an exponent.
    const QString gain = QString("\u00D7 %1").arg(QString::number(residualGain_, 'g', 7));
    if (residualPeak_ > 0.0) {
        const double residualDbfs = 20.0 * std::log10(residualPeak_ / kFullScale);
        residualCaption_ = QString("Residual (signal less its fitted fundamental) %1   peak %2 dBFS")
                               .arg(gain, LevelText(residualDbfs, 1));
    } else {
        residualCaption_ = QString("Residual %1   none").arg(gain);
    }
}

void ScopePlot::PaintPane(QPainter& painter, const QRectF& area, const QPainterPath& path,
                          const QString& caption) const {
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(area, PanelColor());
    painter.setPen(QPen(MinorGridColor(), 0));
    for (int d = 1; d < kDivisions; ++d) {
        // The half pixel centres the thin line on a pixel column.
        const double x = std::round(area.left() + d * area.width() / kDivisions) + 0.5;
        // With 8 divisions over 2 periods, only d = 4 gets the stronger colour: the boundary
        // between the periods when triggered.
        painter.setPen(QPen(d % (kDivisions / kPeriods) == 0 ? GridColor() : MinorGridColor(), 0));
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    }
    for (int q = 1; q < 4; ++q) {
        const double y = std::round(area.top() + q * area.height() / 4) + 0.5;
        // The middle line, q = 2, is the zero level of the trace.
        painter.setPen(QPen(q == 2 ? GridColor() : MinorGridColor(), 0));
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    }
    painter.setPen(QPen(GridColor(), 0));
    painter.drawRect(area.adjusted(0.5, 0.5, -0.5, -0.5));
    // The clip and antialiasing apply to the trace alone; without the restore, the clip would cut
    // off the caption, which lies above the area.
    painter.save();
    painter.setClipRect(area);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(ChannelColor(channel_), 1.0);
    pen.setCosmetic(true);  // drawn directly, without outlining the path
    painter.setPen(pen);
    painter.drawPath(path);
    painter.restore();
    const double h = fontMetrics().height();
    painter.setPen(InkColor());
    painter.drawText(QRectF(area.left(), area.top() - h - 3, area.width(), h),
                     Qt::AlignLeft | Qt::AlignVCenter, caption);
}

void ScopePlot::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), PlotGround(palette()));
    PaintPane(painter, signalArea_, signalPath_, signalCaption_);
    PaintPane(painter, residualArea_, residualPath_, residualCaption_);
}

void ScopePlot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Relayout();
}

void ScopePlot::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The caption strips are sized by the font, so the panes move with it. Unlike a resize, this
    // needs its own update call after the new layout.
    if (event->type() == QEvent::FontChange) {
        Relayout();
        update();
    }
}

}  // namespace qm::views
