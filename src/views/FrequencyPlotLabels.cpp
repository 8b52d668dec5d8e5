// The marks and their labels: where each label goes, clear of the traces, the other labels and
// the marks, and kept where it was from refresh to refresh.

#include "views/FrequencyPlot.h"

#include <QFontMetrics>
#include <algorithm>
#include <cmath>

#include "views/PlotStyle.h"

namespace qm::views {
namespace {

constexpr int kLabelRowsAbove = 8;
constexpr int kLabelRowsBelow = 2;
constexpr int kLabelStepsAside = 8;  // places beside a mark, a text height apart
// A harmonic's label no further from its mark than this many text heights: one that would
// need a longer leader is left out, its level read from the table.
constexpr double kLongestLeader = 3.0;

}  // namespace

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
                QString("%1  %2").arg(FrequencyText(m.fundamentalHz, 2), LevelInUnit(m.fundamentalDbfs, 2)));
        }
    }
    for (int channel : {kLeftChannel, kRightChannel}) {
        const SpectrumMarks& m = traces_[static_cast<std::size_t>(channel)].marks;
        for (int i = 0; toneShown(channel) && i < std::min(m.otherToneCount, kOtherToneMarks); ++i) {
            const auto [hz, level] = m.otherTones[static_cast<std::size_t>(i)];
            if (std::isfinite(hz) && std::isfinite(level)) {
                add(channel, 0, hz, level,
                    QString("tone %1  %2").arg(FrequencyText(hz, 1), LevelInUnit(level, 1)));
                if (!marks_.empty() && marks_.back().harmonic == 0 && marks_.back().otherTone < 0) {
                    marks_.back().otherTone = i;
                }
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
    // Of a harmonic's two marks the upper's label first: it goes above, the lower's beside or
    // below, and their leaders do not cross.
    std::stable_sort(marks_.begin(), marks_.end(), [](const Mark& a, const Mark& b) {
        return a.harmonic != b.harmonic ? a.harmonic < b.harmonic : a.at.y() < b.at.y();
    });
    // The triangles first, so that no label covers one; then the floors' labels at the left
    // edge; then the labels that have a place from the refreshes before, where it is still
    // free, so that they stay still while the readings change; then the others in order of
    // rank.
    const double t = MarkSize();
    std::vector<QRectF> taken;
    for (const Mark& mark : marks_) {
        taken.emplace_back(mark.at.x() - t / 2, mark.at.y() - 2 - t, t, t);
    }
    PlaceFloorLabels(taken);
    RebuildOccupied();
    std::vector<std::pair<QPointF, QPointF>> leaders;
    std::vector<bool> placed(marks_.size(), false);
    for (std::size_t i = 0; i < marks_.size(); ++i) {
        placed[i] = KeepLabel(marks_[i], taken, leaders);
    }
    for (std::size_t i = 0; i < marks_.size(); ++i) {
        if (!placed[i]) {
            PlaceLabel(marks_[i], taken, leaders);
        }
    }
    for (const Mark& mark : marks_) {
        std::optional<KeptLabel>& kept = kept_[KeptIndex(mark)];
        kept.reset();
        if (!mark.labelRect.isEmpty()) {
            kept = KeptLabel{mark.at, mark.labelRect.center().x(), mark.labelRect.top()};
        }
    }
}

std::size_t FrequencyPlot::KeptIndex(const Mark& mark) {
    const auto slot = static_cast<std::size_t>(mark.harmonic >= 1 ? mark.harmonic - 1
                                                                  : kHarmonicMarks + 1 + mark.otherTone);
    return static_cast<std::size_t>(mark.channel == kRightChannel) * (kHarmonicMarks + 1 + kOtherToneMarks) +
           slot;
}

void FrequencyPlot::ForgetLabelPlaces() {
    for (std::optional<KeptLabel>& kept : kept_) {
        kept.reset();
    }
}

QPointF FrequencyPlot::LeaderFrom(const Mark& mark) const {
    const double t = MarkSize();
    return {mark.at.x(), mark.at.y() - 2 - t / 2};
}

namespace {

// The point of `r` nearest `from`: where a leader from `from` meets the label.
QPointF NearestOf(const QRectF& r, const QPointF& from) {
    return {std::clamp(from.x(), r.left(), r.right()), std::clamp(from.y(), r.top(), r.bottom())};
}

double Cross(const QPointF& o, const QPointF& a, const QPointF& b) {
    return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
}

// Whether two segments cross inside both (touching at an end does not count).
bool SegmentsCross(const std::pair<QPointF, QPointF>& p, const std::pair<QPointF, QPointF>& q) {
    const double d1 = Cross(q.first, q.second, p.first);
    const double d2 = Cross(q.first, q.second, p.second);
    const double d3 = Cross(p.first, p.second, q.first);
    const double d4 = Cross(p.first, p.second, q.second);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

}  // namespace

// Whether a leader to `rect` would cross another leader or run through another mark.
bool FrequencyPlot::LeaderCrosses(const Mark& mark, const QRectF& rect,
                                  const std::vector<std::pair<QPointF, QPointF>>& leaders) const {
    const QPointF from = LeaderFrom(mark);
    const QPointF to = NearestOf(rect, from);
    const std::pair<QPointF, QPointF> leader{from, to};
    if (std::any_of(leaders.begin(), leaders.end(),
                    [&](const std::pair<QPointF, QPointF>& other) { return SegmentsCross(leader, other); })) {
        return true;
    }
    const double t = MarkSize();
    const double length = std::hypot(to.x() - from.x(), to.y() - from.y());
    for (const Mark& other : marks_) {
        if (&other == &mark) {
            continue;
        }
        const QRectF triangle(other.at.x() - t / 2, other.at.y() - 2 - t, t, t);
        for (double d = t; d < length; d += 1.0) {
            if (triangle.contains(from + (to - from) * (d / length))) {
                return true;
            }
        }
    }
    return false;
}

void FrequencyPlot::TakePlace(Mark& mark, const QRectF& rect, std::vector<QRectF>& taken,
                              std::vector<std::pair<QPointF, QPointF>>& leaders) const {
    const double t = MarkSize();
    const QPointF from = LeaderFrom(mark);
    const QPointF to = NearestOf(rect, from);
    mark.labelRect = rect;
    mark.leader = std::hypot(to.x() - from.x(), to.y() - from.y()) > t;
    taken.push_back(rect);
    if (mark.leader) {
        leaders.emplace_back(from, to);
    }
}

// The label where it was at the refresh before, its width fitted to its text about the same
// middle: kept while it lies in the plot clear of the marks and the labels placed, its mark
// has not moved sideways (a new fundamental) nor far up or down, and its leader crosses none.
// A trace that now runs under it does not move it: noise would make it jump at every refresh.
bool FrequencyPlot::KeepLabel(Mark& mark, std::vector<QRectF>& taken,
                              std::vector<std::pair<QPointF, QPointF>>& leaders) const {
    const std::optional<KeptLabel>& kept = kept_[KeptIndex(mark)];
    if (!kept) {
        return false;
    }
    const QFontMetrics fm = fontMetrics();
    const double h = fm.height();
    if (std::abs(kept->markAt.x() - mark.at.x()) > 1.0 || std::abs(kept->markAt.y() - mark.at.y()) > 2 * h) {
        return false;
    }
    const double w = fm.horizontalAdvance(mark.label) + 6;
    const QRectF rect(kept->centreX - w / 2, kept->top, w, h);
    // The marks (the first of `taken`) move with their levels: one that comes a pixel or two
    // into the label's margin, clear of its text, leaves it where it is.
    const QRectF text = rect.adjusted(2, 2, -2, -2);
    const auto marksEnd = taken.begin() + static_cast<std::ptrdiff_t>(marks_.size());
    if (!plotArea_.contains(rect) ||
        std::any_of(taken.begin(), marksEnd, [&](const QRectF& r) { return r.intersects(text); }) ||
        std::any_of(marksEnd, taken.end(), [&](const QRectF& r) { return r.intersects(rect); }) ||
        LeaderCrosses(mark, rect, leaders)) {
        return false;
    }
    TakePlace(mark, rect, taken, leaders);
    return true;
}

QString FrequencyPlot::FloorText(int channel) const {
    return "floor " + LevelInUnit(traces_[static_cast<std::size_t>(channel)].marks.floorDbfs, 1);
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
void FrequencyPlot::PlaceLabel(Mark& mark, std::vector<QRectF>& taken,
                               std::vector<std::pair<QPointF, QPointF>>& leaders) const {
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
                            [&](const QRectF& r) { return r.intersects(rect); }) ||
                (mark.harmonic != 1 && distance(rect) > kLongestLeader * h) ||
                (distance(rect) > t && LeaderCrosses(mark, rect, leaders))) {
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
    TakePlace(mark, *best, taken, leaders);
}

double FrequencyPlot::MarkSize() const {
    return fontMetrics().height() / 2.0;
}

}  // namespace qm::views
