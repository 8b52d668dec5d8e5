// The sweep plot's layout at the natural font and at 1.5 times: the legend and the note above
// the plot in as many rows as they need, the axis titles beside it, nothing cut by the
// widget's edge and no text over the curves' area.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cmath>
#include <utility>
#include <vector>

#include "views/SweepPlot.h"

namespace qm::views {
namespace {

// Four curves with names of different lengths, for a legend that may have to wrap. Doubling from
// 20 Hz gives ten points, the last at 10240 Hz, since 20480 is past the limit. The values stay
// above zero, as the logarithmic axis needs.
std::vector<PlotSeries> FourSeries() {
    std::vector<PlotSeries> series;
    for (const char* name : {"THD left", "THD+N left", "THD right", "THD+N right"}) {
        PlotSeries s{name, Qt::blue, false, {}};
        for (double hz = 20.0; hz <= 20000.0; hz *= 2.0) {
            s.points.emplace_back(hz, 0.01 * (1.0 + hz / 20000.0));
        }
        series.push_back(s);
    }
    return series;
}

// Runs each font scale at each width. The checks compare rectangles that the plot reports, not
// pixels, so they hold only once the plot has its final size.
TEST(SweepPlotTest, TextsStayInsideAndOffThePlotAtEveryFontSize) {
    const QFont natural = QApplication::font();
    for (const double scale : {1.0, 1.5}) {
        for (const int width : {360, 640}) {
            SCOPED_TRACE(testing::Message() << "font x" << scale << ", " << width << " px wide");
            SweepPlot plot;
            QFont font = natural;
            font.setPointSizeF(natural.pointSizeF() * scale);
            plot.setFont(font);
            plot.SetAxes(AxisScale::kLogarithmic, 20.0, 20000.0, "Frequency (Hz)", AxisScale::kLogarithmic,
                         "THD, THD+N (%)");
            plot.SetSeries(FourSeries());
            plot.SetNoteFrom(9000.0, "Above 9 kHz the harmonics lie above the band: no THD");
            // The height hint is read after the font, axes, series and note are set, and before
            // the new width is applied. Whatever rows the legend and note need at 360 px must
            // therefore fit a height that was asked for without naming that width.
            plot.resize(width, plot.sizeHint().height());
            plot.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
            const QRectF widget(plot.rect());
            const QRectF area = plot.plotArea();
            EXPECT_TRUE(widget.contains(area));
            const std::vector<QRectF> legend = plot.legendRects();
            // Stops here on a wrong count, as the checks below presume one entry for each series.
            ASSERT_EQ(legend.size(), 4u);
            for (std::size_t i = 0; i < legend.size(); ++i) {
                EXPECT_TRUE(widget.contains(legend[i])) << i;
                // QRectF::intersects is false for rectangles that only share an edge, so a text
                // may touch the area but not enter it.
                EXPECT_FALSE(legend[i].intersects(area)) << i;
                // Starting at i + 1 compares each pair once: six pairs for four entries.
                for (std::size_t j = i + 1; j < legend.size(); ++j) {
                    EXPECT_FALSE(legend[i].intersects(legend[j])) << i << " " << j;
                }
            }
            for (const QRectF& title : {plot.xTitleRect(), plot.yTitleRect()}) {
                EXPECT_TRUE(widget.contains(title));
                EXPECT_FALSE(title.intersects(area));
            }
            const QRectF note = plot.noteRect();
            // An empty rectangle intersects nothing, so the overlap checks below tell something
            // only if the note has a size.
            EXPECT_FALSE(note.isEmpty());
            EXPECT_TRUE(widget.contains(note));
            EXPECT_FALSE(note.intersects(area));
            for (const QRectF& entry : legend) {
                EXPECT_FALSE(note.intersects(entry));
            }
        }
    }
}

// The vertical axis's labels at every height down to the smallest the plot takes, on a linear
// axis of harmonics in dBc, on a logarithmic one of many decades and on a linear one of a few dB
// (a frequency sweep's fundamental): two at the least, apart from each other by one and a half
// lines at the least, and each beside its grid line's value within the plot.
TEST(SweepPlotTest, VerticalLabelsNeverMeetHoweverLowThePlot) {
    struct Case {
        AxisScale scale;
        double low;
        double high;
    };
    for (const Case& c :
         {Case{AxisScale::kLinear, -118.0, -52.0}, Case{AxisScale::kLogarithmic, 1e-5, 30.0},
          Case{AxisScale::kLinear, -15.1, -12.0}}) {
        SweepPlot plot;
        std::vector<PlotSeries> series(1);
        series[0].points = {{20.0, c.low}, {20000.0, c.high}};
        plot.SetAxes(AxisScale::kLogarithmic, 20.0, 20000.0, "Frequency (Hz)", c.scale, "Harmonics (dBc)");
        plot.SetSeries(series);
        for (int height = plot.minimumSizeHint().height(); height <= 600; height += 37) {
            SCOPED_TRACE(testing::Message() << (c.scale == AxisScale::kLinear ? "linear" : "log") << ", "
                                            << height << " px high");
            plot.resize(480, height);
            const std::vector<std::pair<double, QRectF>> labels = plot.yLabels();
            ASSERT_GE(labels.size(), 2u);
            const QRectF area = plot.plotArea();
            const double line = plot.fontMetrics().height();
            for (std::size_t i = 0; i < labels.size(); ++i) {
                EXPECT_GE(labels[i].second.center().y(), area.top() - 1);
                EXPECT_LE(labels[i].second.center().y(), area.bottom() + 1);
                EXPECT_LE(labels[i].second.right(), area.left());
                if (i > 0) {
                    EXPECT_GE(std::abs(labels[i].second.center().y() - labels[i - 1].second.center().y()),
                              1.5 * line - 0.5)
                        << labels[i - 1].first << " and " << labels[i].first;
                }
            }
        }
    }
}

}  // namespace
}  // namespace qm::views
