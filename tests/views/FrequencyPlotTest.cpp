/*
 * Checks the spectrum plot on real widgets by feeding it signals whose harmonics are known
 * beforehand and comparing its mapping, marks, labels, hold and readout with those numbers. A list
 * of harmonics takes two routes: it is turned into samples and then into a spectrum for the trace,
 * and straight into marks, so the two can be held against each other. Tests that read pixels,
 * labels or paints show the plot first, since the places depend on its laid-out size. Columns are
 * asked of the plot again after its size changes, as the same frequency then lies elsewhere.
 */
#include "views/FrequencyPlot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "views/PlotStyle.h"
#include "views/TestBinLevels.h"

namespace qm::views {
namespace {

using test::Harmonic;

// Stands for "no floor given" in the marks. It compares unequal even to itself, so test it with
// std::isnan.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// A channel's marks from what the signal was made of.
SpectrumMarks MarksOf(double hz, const std::vector<Harmonic>& parts, double floorDbfs = kNan) {
    // The first part is taken as the fundamental, so the list must not be empty and order 1 must
    // come first.
    SpectrumMarks marks;
    marks.fundamentalHz = hz;
    marks.fundamentalDbfs = parts.front().dbfs;
    for (const Harmonic& h : parts) {
        // Order 1 is already stored as the fundamental, and orders above 9 are passed over, so a
        // signal richer in harmonics can be handed in whole.
        if (h.order >= 2 && h.order <= 9) {
            // Harmonics are stored relative to the fundamental, with order 2 at index 0: parts of
            // -6 and -66 dBFS give -60 dBc there.
            marks.harmonicsDbc[static_cast<std::size_t>(h.order - 2)] = h.dbfs - parts.front().dbfs;
        }
    }
    marks.floorDbfs = floorDbfs;
    return marks;
}

// Lays the plot out at the given size on the (offscreen) screen, as a window shows it.
void Show(QWidget& widget, QSize size) {
    widget.resize(size);
    widget.show();
    // A fatal failure here leaves only this helper; the calling test goes on to its next line.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
}

// Hands one channel's levels over with the width of a bin in Hz, so `rate` must be the rate the
// samples were made at, or the peaks land at wrong frequencies.
void Feed(FrequencyPlot& plot, int channel, const std::vector<double>& levels, double rate) {
    plot.SetSpectrum(channel, levels.data(), static_cast<std::int32_t>(levels.size()),
                     rate / test::kSpectrumPoints);
}

TEST(FrequencyPlotTest, FrequencyMapsToPixelsLogarithmicallyWithGridLinesAtTheDecades) {
    struct Case {
        double rate;
        QSize size;
    };
    // The rates differ in where the axis ends: at 8000 Hz it stops at 4 kHz, so the 10 kHz decade
    // is skipped there.
    for (const Case c : {Case{48000, {800, 400}}, Case{44100, {1234, 500}}, Case{8000, {500, 300}}}) {
        FrequencyPlot plot;
        plot.SetSampleRate(c.rate);
        Show(plot, c.size);
        const QRectF area = plot.plotArea();
        // The axis runs from the lowest frequency to half the sample rate: at 48000 Hz from 10 Hz
        // to 24 kHz, which is log10(2400), about 3.38 decades.
        const double decades = std::log10(c.rate / 2 / FrequencyPlot::kLowHz);
        const QImage image = plot.grab().toImage();
        const int midY = static_cast<int>(plot.LevelToY(-87.3));  // between level lines
        for (const double hz : {10.0, 100.0, 1000.0, 10000.0}) {
            if (hz > c.rate / 2) {
                continue;
            }
            // The place is worked out here independently of the plot: at 48000 Hz, 1000 Hz lies
            // two decades up, 2 / 3.38 or about 0.59 of the width from the left.
            const double x = area.left() + area.width() * std::log10(hz / 10.0) / decades;
            EXPECT_NEAR(plot.FrequencyToX(hz), x, 1e-9) << hz << " at " << c.rate;
            EXPECT_NEAR(plot.XToFrequency(x), hz, 1e-9 * hz) << hz << " at " << c.rate;
            // The mapping is exact to fractions of a pixel, but the picture is read at the nearest
            // whole column. Three columns further the bare panel must show, so the line is thin
            // and not a filled band.
            const int column = static_cast<int>(std::round(x));
            EXPECT_EQ(image.pixelColor(column, midY), GridColor()) << hz << " Hz at x " << column;
            EXPECT_EQ(image.pixelColor(column + 3, midY), PanelColor()) << hz << " Hz at x " << column + 3;
        }
        EXPECT_NEAR(plot.FrequencyToX(FrequencyPlot::kLowHz), area.left(), 1e-9);
        EXPECT_NEAR(plot.FrequencyToX(c.rate / 2), area.right(), 1e-9);
        // 200 Hz lies between the decades 100 and 1000, so its line has the fainter colour.
        const int minor = static_cast<int>(std::round(plot.FrequencyToX(200.0)));
        EXPECT_EQ(image.pixelColor(minor, midY), MinorGridColor());
    }
}

TEST(FrequencyPlotTest, LevelsMapToTheAdjustableRange) {
    FrequencyPlot plot;
    Show(plot, {600, 400});
    const QRectF area = plot.plotArea();
    // Without a call to SetLevelRange the axis spans -160 to 0 dBFS, with the top of the range at
    // the smaller y.
    EXPECT_DOUBLE_EQ(plot.LevelToY(0.0), area.top());
    EXPECT_DOUBLE_EQ(plot.LevelToY(-160.0), area.bottom());
    EXPECT_DOUBLE_EQ(plot.LevelToY(-80.0), area.center().y());
    plot.SetLevelRange(-120.0, -20.0);
    EXPECT_DOUBLE_EQ(plot.LevelToY(-20.0), area.top());
    EXPECT_DOUBLE_EQ(plot.LevelToY(-120.0), area.bottom());
    EXPECT_NEAR(plot.YToLevel(plot.LevelToY(-57.5)), -57.5, 1e-9);
    // The top stays at 0 and the bottom gives way, from -3 down to -10.
    plot.SetLevelRange(-3.0, 0.0);  // too narrow: widened to 10 dB
    EXPECT_DOUBLE_EQ(plot.bottomDbfs(), -10.0);
}

// The marks stand on the trace's peaks at the harmonics of the signal handed in.
TEST(FrequencyPlotTest, MarksSitAtTheHarmonicsOfAKnownSignal) {
    struct Case {
        double rate;
        double hz;
        std::vector<Harmonic> parts;
        std::vector<int> marked;  // orders expected marked
    };
    const std::vector<Case> cases{
        {48000, 1000, {{1, -6.0}, {2, -66.0}, {3, -76.0}}, {1, 2, 3}},
        {48000, 1000, test::SquareWave(48000, 1000, -10.0), {1, 3, 5, 7, 9}},
        {44100, 250, {{1, -1.0}, {2, -90.0}, {5, -100.0}, {9, -110.0}}, {1, 2, 5, 9}},
        {16000, 5000, {{1, -20.0}, {2, -70.0}}, {1}},  // 10 kHz lies above the axis's 8 kHz
    };
    for (const Case& c : cases) {
        FrequencyPlot plot;
        Show(plot, {1000, 500});
        plot.SetSampleRate(c.rate);
        plot.SetShown(FrequencyPlot::Shown::kLeft);
        // Only parts below half the sample rate go into the samples, as higher ones would fold
        // back to other frequencies. The marks below still get the whole list, so in the last case
        // the plot itself has to drop the 10 kHz harmonic.
        std::vector<Harmonic> inBand;
        for (const Harmonic& h : c.parts) {
            if (h.order * c.hz < c.rate / 2) {
                inBand.push_back(h);
            }
        }
        const auto levels = test::SpectrumDbfs(test::Samples(c.rate, c.hz, inBand, -130.0));
        Feed(plot, kLeftChannel, levels, c.rate);
        // The marks take the exact levels of the parts, not levels measured from the spectrum.
        // That is why their places are checked to 1e-9 but the trace only to 1 dB.
        plot.SetMarks(kLeftChannel, MarksOf(c.hz, c.parts));
        std::vector<int> marked;
        for (const FrequencyPlot::Mark& mark : plot.marks()) {
            marked.push_back(mark.harmonic);
            const double hz = mark.harmonic * c.hz;
            const auto part = std::find_if(c.parts.begin(), c.parts.end(),
                                           [&](const Harmonic& h) { return h.order == mark.harmonic; });
            // Must be fatal, since `part` is dereferenced just below.
            ASSERT_NE(part, c.parts.end());
            EXPECT_NEAR(mark.at.x(), plot.FrequencyToX(hz), 1e-9) << c.hz << " order " << mark.harmonic;
            EXPECT_NEAR(mark.at.y(), plot.LevelToY(part->dbfs), 1e-9) << c.hz << " order " << mark.harmonic;
            // The trace's highest column near the mark is the mark's, at the mark's level.
            double bestX = mark.at.x();
            double best = -1e9;
            // Looks at 13 columns, six to each side of the mark. A NaN level never compares
            // greater, so columns without a trace leave `best` at its start value and the check on
            // it fails.
            for (double x = mark.at.x() - 6; x <= mark.at.x() + 6; x += 1.0) {
                if (plot.TraceLevelAt(kLeftChannel, x) > best) {
                    best = plot.TraceLevelAt(kLeftChannel, x);
                    bestX = x;
                }
            }
            EXPECT_NEAR(bestX, mark.at.x(), 1.0) << c.hz << " order " << mark.harmonic;
            EXPECT_NEAR(best, part->dbfs, 1.0) << c.hz << " order " << mark.harmonic;
            // An empty rectangle means that the label found no place, which is allowed for a
            // harmonic but not for the fundamental, checked after the loop.
            EXPECT_TRUE(plot.plotArea().contains(mark.labelRect) || mark.labelRect.isEmpty());
            // No trace runs through a label, and a label away from its triangle has a leader.
            if (!mark.labelRect.isEmpty()) {
                EXPECT_FALSE(plot.CrossesTraces(mark.labelRect)) << c.hz << " order " << mark.harmonic;
                // The point a leader starts from, above the mark by 2 pixels and a quarter of the
                // font's height: 6 pixels for a height of 16. Without a leader the label must lie
                // within one font height of it.
                const QPointF tip(mark.at.x(), mark.at.y() - 2 - plot.fontMetrics().height() / 4.0);
                const QRectF near =
                    mark.labelRect.adjusted(-plot.fontMetrics().height(), -plot.fontMetrics().height(),
                                            plot.fontMetrics().height(), plot.fontMetrics().height());
                EXPECT_TRUE(mark.leader || near.contains(tip)) << c.hz << " order " << mark.harmonic;
            }
            for (const QRectF& floor : plot.floorLabels()) {
                EXPECT_FALSE(floor.intersects(mark.labelRect)) << c.hz << " order " << mark.harmonic;
            }
        }
        // Comparing whole lists also checks the order, and that no harmonic is marked twice or
        // missing.
        EXPECT_EQ(marked, c.marked) << c.hz;
        // Labels never cover each other; the fundamental's always has a place.
        for (std::size_t i = 0; i < plot.marks().size(); ++i) {
            // Labels without a place need no exception here, as a QRectF of no width or height
            // intersects nothing.
            for (std::size_t j = i + 1; j < plot.marks().size(); ++j) {
                EXPECT_FALSE(plot.marks()[i].labelRect.intersects(plot.marks()[j].labelRect))
                    << i << " " << j;
            }
        }
        // Fatal, because front() on an empty list is undefined.
        ASSERT_FALSE(plot.marks().empty());
        EXPECT_FALSE(plot.marks().front().labelRect.isEmpty());
        EXPECT_TRUE(plot.marks().front().label.contains(FrequencyText(c.hz, 2)))
            << plot.marks().front().label.toStdString();
    }
}

// Two channels with the same harmonics a few dB apart, refreshed as the window refreshes: the
// noise drawn anew and the levels moved by a few tenths of a dB. The labels found on the first
// refresh are where they were on the next ones (their texts' middles and tops), none covers
// another, and no two leaders cross; at the natural font and at 1.5 times.
TEST(FrequencyPlotTest, LabelsStayWhereTheyWereFromRefreshToRefresh) {
    const double rate = 48000;
    const QFont natural = QApplication::font();
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(testing::Message() << "font x" << scale);
        FrequencyPlot plot;
        QFont font = natural;
        font.setPointSizeF(natural.pointSizeF() * scale);
        plot.setFont(font);
        Show(plot, {900, 420});
        plot.SetSampleRate(rate);
        std::vector<std::vector<QRectF>> refreshes;
        for (unsigned refresh = 0; refresh < 4; ++refresh) {
            // Takes about 0.12, 0.26, -0.18 and -0.21 dB over the four refreshes. It is computed
            // and not random, so a failure can be repeated.
            const double wobble = 0.3 * std::sin(1.7 * refresh + 0.4);
            // The channels move in opposite directions, so the gaps between them change as well:
            // at the second harmonic it is 3 + 2 * wobble, from about 2.6 to 3.5 dB. The upper
            // channel stays the upper one, so a label has no cause to change sides.
            const std::vector<Harmonic> left{{1, -6.0}, {2, -70.0 + wobble}, {3, -80.0 - wobble}, {4, -95.0}};
            const std::vector<Harmonic> right{
                {1, -8.0}, {2, -73.0 - wobble}, {3, -78.0 + wobble}, {4, -97.0}};
            // The last argument differs for every channel and refresh (17 to 20 and 91 to 94), so
            // no two spectra share their noise.
            Feed(plot, kLeftChannel,
                 test::SpectrumDbfs(test::Samples(rate, 1000, left, -120.0, 17 + refresh)), rate);
            Feed(plot, kRightChannel,
                 test::SpectrumDbfs(test::Samples(rate, 1000, right, -120.0, 91 + refresh)), rate);
            plot.SetMarks(kLeftChannel, MarksOf(1000, left));
            plot.SetMarks(kRightChannel, MarksOf(1000, right));
            const auto& marks = plot.marks();
            // Two channels with four harmonics each, all inside the level range.
            ASSERT_EQ(marks.size(), 8u);
            // Indexed by channel * 10 + order, so the right channel's fourth harmonic is at 14.
            // This finds the same mark again whatever its position in the list; slots without a
            // mark stay empty.
            std::vector<QRectF> places(2 * 10);
            std::vector<std::pair<QPointF, QPointF>> leaders;
            for (std::size_t i = 0; i < marks.size(); ++i) {
                const FrequencyPlot::Mark& m = marks[i];
                places[static_cast<std::size_t>(m.channel * 10 + m.harmonic)] = m.labelRect;
                if (m.labelRect.isEmpty()) {
                    continue;
                }
                for (std::size_t j = i + 1; j < marks.size(); ++j) {
                    EXPECT_FALSE(m.labelRect.intersects(marks[j].labelRect)) << "refresh " << refresh;
                }
                if (m.leader) {
                    const QPointF from(m.at.x(), m.at.y() - 2 - plot.fontMetrics().height() / 4.0);
                    const QRectF& r = m.labelRect;
                    // Clamping each coordinate gives the label's point nearest the start: from
                    // (100, 50) to a label spanning x 120 to 160 and y 20 to 35, the leader ends
                    // at (120, 35).
                    leaders.emplace_back(from, QPointF(std::clamp(from.x(), r.left(), r.right()),
                                                       std::clamp(from.y(), r.top(), r.bottom())));
                }
            }
            // Two leaders cross where each one's ends lie on both sides of the other.
            const auto side = [](QPointF o, QPointF a, QPointF b) {
                // The cross product, whose sign tells on which side of the line from o to a the
                // point b lies: for o (0, 0) and a (10, 0), b at (5, 3) gives 30 and at (5, -3)
                // gives -30. On the line it is 0.
                return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
            };
            for (std::size_t i = 0; i < leaders.size(); ++i) {
                for (std::size_t j = i + 1; j < leaders.size(); ++j) {
                    const auto& [a, b] = leaders[i];
                    const auto& [c, d] = leaders[j];
                    // Both products must be below zero, so leaders that merely touch at an end do
                    // not count as crossing.
                    EXPECT_FALSE(side(c, d, a) * side(c, d, b) < 0 && side(a, b, c) * side(a, b, d) < 0)
                        << "refresh " << refresh << ": leaders " << i << " and " << j;
                }
            }
            refreshes.push_back(places);
        }
        int labelled = 0;
        for (std::size_t k = 0; k < refreshes[0].size(); ++k) {
            const QRectF& first = refreshes[0][k];
            // Covers slots that have no mark and labels that found no place on the first refresh;
            // neither has a position to keep.
            if (first.isEmpty()) {
                continue;
            }
            ++labelled;
            for (std::size_t r = 1; r < refreshes.size(); ++r) {
                const QRectF& later = refreshes[r][k];
                ASSERT_FALSE(later.isEmpty())
                    << "channel " << k / 10 << " order " << k % 10 << " refresh " << r;
                // The middle is compared and not the left edge, because a changed digit can change
                // the text's width. The top does not depend on the text and must match exactly.
                EXPECT_NEAR(later.center().x(), first.center().x(), 0.5) << "order " << k % 10;
                EXPECT_DOUBLE_EQ(later.top(), first.top()) << "order " << k % 10;
            }
        }
        // At least six of the eight must have been placed, or the loop above could pass with
        // nothing compared.
        EXPECT_GE(labelled, 6);
        // A new layout places them afresh, and they stay again from there.
        plot.resize(700, 420);
        EXPECT_FALSE(plot.marks().front().labelRect.isEmpty());
    }
}

TEST(FrequencyPlotTest, MarksFollowTheChannelsShown) {
    FrequencyPlot plot;
    Show(plot, {800, 400});
    // No spectrum is fed in this test: the marks come from SetMarks alone.
    plot.SetMarks(kLeftChannel, MarksOf(1000, {{1, -6.0}, {2, -60.0}}));
    plot.SetMarks(kRightChannel, MarksOf(1000, {{1, -12.0}, {3, -80.0}}));
    const auto channels = [&] {
        std::vector<int> list;
        for (const auto& mark : plot.marks()) {
            // Packs channel and order into one number: 2 is the left's second harmonic, 13 the
            // right's third.
            list.push_back(mark.channel * 10 + mark.harmonic);
        }
        return list;
    };
    // The list goes by order first and then by channel, so both fundamentals come before any
    // harmonic.
    EXPECT_EQ(channels(), (std::vector<int>{1, 11, 2, 13}));
    plot.SetShown(FrequencyPlot::Shown::kRight);
    EXPECT_EQ(channels(), (std::vector<int>{11, 13}));
    plot.SetShown(FrequencyPlot::Shown::kLeft);
    EXPECT_EQ(channels(), (std::vector<int>{1, 2}));
    plot.SetLevelRange(-50.0, 0.0);  // the harmonic lies below the range now
    EXPECT_EQ(channels(), (std::vector<int>{1}));
}

TEST(FrequencyPlotTest, HoldKeepsThePeaksUntilCleared) {
    constexpr double kRate = 48000;
    FrequencyPlot plot;
    Show(plot, {900, 450});
    const auto high = test::SpectrumDbfs(test::Samples(kRate, 5000, {{1, -10.0}}, -120.0));
    const auto low = test::SpectrumDbfs(test::Samples(kRate, 300, {{1, -20.0}}, -120.0));
    // The two tones share no peak, so after the second spectrum the 5 kHz level can only come from
    // the hold, while the trace there has fallen to the noise.
    Feed(plot, kLeftChannel, high, kRate);
    Feed(plot, kLeftChannel, low, kRate);
    const double at5k = plot.FrequencyToX(5000.0);
    const double at300 = plot.FrequencyToX(300.0);
    EXPECT_NEAR(plot.HeldLevelAt(kLeftChannel, at5k), -10.0, 1.0);
    EXPECT_LT(plot.TraceLevelAt(kLeftChannel, at5k), -100.0);
    EXPECT_NEAR(plot.HeldLevelAt(kLeftChannel, at300), -20.0, 1.0);
    EXPECT_TRUE(std::isnan(plot.HeldLevelAt(kRightChannel, at5k)));  // the right has no spectrum

    Show(plot, {700, 450});
    QApplication::processEvents();  // the hold is kept per bin: a new width keeps it
    // The column is asked for anew, since `at5k` belongs to the old width.
    EXPECT_NEAR(plot.HeldLevelAt(kLeftChannel, plot.FrequencyToX(5000.0)), -10.0, 1.0);

    plot.ClearHold();
    for (const double hz : {50.0, 300.0, 5000.0, 20000.0}) {
        const double x = plot.FrequencyToX(hz);
        // Clearing restarts the hold from the spectrum now shown, not from nothing: a NaN on both
        // sides would fail this comparison.
        EXPECT_EQ(plot.HeldLevelAt(kLeftChannel, x), plot.TraceLevelAt(kLeftChannel, x)) << hz;
    }
    Feed(plot, kLeftChannel, high, kRate);
    Feed(plot, kLeftChannel, low, kRate);
    EXPECT_NEAR(plot.HeldLevelAt(kLeftChannel, plot.FrequencyToX(5000.0)), -10.0, 1.0);
}

TEST(FrequencyPlotTest, ReadoutGivesTheFrequencyUnderTheMouseAndTheTracesThere) {
    constexpr double kRate = 48000;
    FrequencyPlot plot;
    Show(plot, {900, 450});
    const auto levels = test::SpectrumDbfs(test::Samples(kRate, 1000, {{1, -6.0}}, -120.0));
    Feed(plot, kLeftChannel, levels, kRate);
    Feed(plot, kRightChannel, levels, kRate);
    // The mouse stands on whole pixels, so the expected frequency is that of the rounded column,
    // which need not be exactly 1000 Hz.
    const double x = std::round(plot.FrequencyToX(1000.0));
    const QPoint at(static_cast<int>(x), static_cast<int>(plot.plotArea().center().y()));
    QTest::mouseMove(&plot, at);
    const QString text = plot.readoutText();
    EXPECT_TRUE(text.startsWith(FrequencyText(plot.XToFrequency(x), 0))) << text.toStdString();
    EXPECT_TRUE(text.contains("L " + LevelText(plot.TraceLevelAt(kLeftChannel, x), 1) + " dBFS"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("R ")) << text.toStdString();
    EXPECT_NEAR(plot.TraceLevelAt(kLeftChannel, x), -6.0, 1.0);

    plot.SetShown(FrequencyPlot::Shown::kRight);
    // The mouse has not moved since: the readout must follow the change of channels by itself.
    EXPECT_FALSE(plot.readoutText().contains("L ")) << plot.readoutText().toStdString();
    QTest::mouseMove(&plot, QPoint(2, 2));  // outside the plot area
    EXPECT_TRUE(plot.readoutText().isEmpty());
}

// Records the region of every paint the widget receives.
class PaintRecorder : public QObject {
  public:
    QRegion painted;
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            // Adds up over paints until a test resets it. The cast is valid because the event's
            // type was checked first.
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        // Returning false passes the event on, so the widget still paints.
        return false;
    }
};

long Area(const QRegion& region) {
    long area = 0;
    for (const QRect& r : region) {
        // The rectangles of a QRegion do not overlap, so their areas can simply be added.
        area += static_cast<long>(r.width()) * r.height();
    }
    return area;
}

TEST(FrequencyPlotTest, OnlyWhatChangedIsRepainted) {
    constexpr double kRate = 48000;
    FrequencyPlot plot;
    Show(plot, {900, 450});
    const auto levels = test::SpectrumDbfs(test::Samples(kRate, 1000, {{1, -6.0}}, -120.0));
    Feed(plot, kLeftChannel, levels, kRate);
    // Lets the paints from showing and feeding the plot happen before the recorder is installed,
    // or they would count as caused by the mouse.
    QApplication::processEvents();
    PaintRecorder recorder;
    plot.installEventFilter(&recorder);

    QTest::mouseMove(&plot, plot.plotArea().center().toPoint());
    // The second move has an old cursor to erase as well as a new one to draw.
    QTest::mouseMove(&plot, plot.plotArea().center().toPoint() + QPoint(40, 10));
    QApplication::processEvents();
    const long whole = static_cast<long>(plot.width()) * plot.height();
    EXPECT_GT(Area(recorder.painted), 0);
    // At 900 by 450 the limit is 81000 of 405000 pixels, which a repaint of the whole widget would
    // far exceed.
    EXPECT_LT(Area(recorder.painted), whole / 5) << "a mouse move repaints the readout and the cursor";

    // Starts afresh, so that what follows is due to the new spectrum and not to the mouse moves.
    recorder.painted = QRegion();
    Feed(plot, kLeftChannel, levels, kRate);
    QApplication::processEvents();
    const QRect area = plot.plotArea().toAlignedRect().adjusted(-1, -1, 1, 1);
    EXPECT_FALSE(recorder.painted.isEmpty());
    EXPECT_TRUE(QRegion(area)
                    .united(QRegion(0, 0, plot.width(), static_cast<int>(plot.plotArea().top())))
                    .contains(recorder.painted.boundingRect()))
        << "a new spectrum repaints the plot area (and the readout)";
    plot.removeEventFilter(&recorder);
}

TEST(FrequencyPlotTest, SilenceLiesAtTheBottomAndClearForgetsEverything) {
    FrequencyPlot plot;
    Show(plot, {600, 300});
    const std::vector<double> silence(test::kSpectrumBins, -std::numeric_limits<double>::infinity());
    Feed(plot, kLeftChannel, silence, 48000);
    const double x = plot.FrequencyToX(1000.0);
    // Silence is reported as minus infinity and not cut off at the bottom of the range, which
    // keeps it distinct from the NaN that means no spectrum.
    EXPECT_EQ(plot.TraceLevelAt(kLeftChannel, x), -std::numeric_limits<double>::infinity());
    plot.SetMarks(kLeftChannel, MarksOf(1000, {{1, -6.0}}));
    EXPECT_EQ(plot.marks().size(), 1u);
    plot.Clear();
    EXPECT_TRUE(std::isnan(plot.TraceLevelAt(kLeftChannel, x)));
    EXPECT_TRUE(plot.marks().empty());
    const QImage image = plot.grab().toImage();  // paints without a spectrum
    EXPECT_FALSE(image.isNull());
}

}  // namespace
}  // namespace qm::views
