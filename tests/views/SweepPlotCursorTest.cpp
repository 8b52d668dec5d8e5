// The sweep plot's cursor on real widgets: the mouse puts it at the points' place nearest it,
// the keys step it from place to place, and the readout reads each series there (a series on
// another grid read between its points on the axes' scales, computed here from the points by
// the definition of the scales); the box of readings stays inside the plot at either font size.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cmath>
#include <vector>

#include "views/SweepPlot.h"

namespace qm::views {
namespace {

constexpr double kLowHz = 50.0;
constexpr double kHighHz = 20000.0;

PlotSeries Series(const char* name, int channel, std::vector<QPointF> points) {
    PlotSeries s;
    s.name = name;
    s.channel = channel;
    s.points = std::move(points);
    return s;
}

// Three series of THD (%) against frequency: the left's at 100, 1000 and 10000 Hz, the right's
// at 100 and 1000 Hz only, another at 300 and 3000 Hz.
std::vector<PlotSeries> ThdSeries() {
    return {Series("THD left", 0, {{100.0, 0.01}, {1000.0, 0.02}, {10000.0, 0.05}}),
            Series("THD right", 1, {{100.0, 0.03}, {1000.0, 0.04}}),
            Series("THD other", -1, {{300.0, 1.0}, {3000.0, 10.0}})};
}

// The pixel column of a frequency on the plot's logarithmic axis.
double ColumnOf(const SweepPlot& plot, double hz) {
    const QRectF area = plot.plotArea();
    return area.left() + area.width() * std::log(hz / kLowHz) / std::log(kHighHz / kLowHz);
}

// The number a readout line ends with, before its unit.
double NumberOf(const QString& line) {
    QStringList words = line.split(' ', Qt::SkipEmptyParts);
    EXPECT_GE(words.size(), 2) << line.toStdString();
    QString number = words.size() >= 2 ? words[words.size() - 2] : QString();
    number.replace(QChar(0x2212), '-');
    return number.toDouble();
}

class SweepPlotCursorTest : public testing::Test {
  protected:
    void Show(double fontScale = 1.0) {
        QFont font = QApplication::font();
        font.setPointSizeF(font.pointSizeF() * fontScale);
        plot.setFont(font);
        plot.SetAxes(AxisScale::kLogarithmic, kLowHz, kHighHz, "Frequency (Hz)", AxisScale::kLogarithmic,
                     "THD, THD+N (%)");
        plot.SetSeries(ThdSeries());
        plot.resize(640, plot.sizeHint().height());
        plot.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
    }
    void MouseTo(double hz) {
        const QPoint at(static_cast<int>(std::lround(ColumnOf(plot, hz))),
                        static_cast<int>(plot.plotArea().center().y()));
        QTest::mouseMove(&plot, at);
        QApplication::processEvents();
    }
    SweepPlot plot;
};

TEST_F(SweepPlotCursorTest, TheMouseReadsEverySeriesAtTheNearestPlace) {
    Show();
    EXPECT_TRUE(std::isnan(plot.cursorX()));
    EXPECT_TRUE(plot.readoutLines().isEmpty());
    // A little beside 1000 Hz: the place nearest the mouse.
    MouseTo(1080.0);
    EXPECT_DOUBLE_EQ(plot.cursorX(), 1000.0);
    const QStringList lines = plot.readoutLines();
    ASSERT_EQ(lines.size(), 4) << lines.join(" | ").toStdString();
    EXPECT_EQ(lines[0], "1000.0 Hz");
    EXPECT_EQ(lines[1], "THD left  0.02 %");
    EXPECT_EQ(lines[2], "THD right  0.04 %");
    // Between 300 Hz (1 %) and 3000 Hz (10 %) on two logarithmic scales: a tenth of the way in
    // frequency's logarithm is a tenth of the way in the THD's.
    const double t = std::log(1000.0 / 300.0) / std::log(3000.0 / 300.0);
    const double between = 1.0 * std::pow(10.0 / 1.0, t);
    EXPECT_TRUE(lines[3].startsWith("THD other  ")) << lines[3].toStdString();
    EXPECT_NEAR(NumberOf(lines[3]), between, 5e-4 * between);
    EXPECT_NEAR(plot.SeriesValueAt(plot.series()[2], 1000.0), between, 1e-9 * between);
    // The box inside the plot, on the side away from the cursor.
    const QRectF box = plot.readoutRect();
    EXPECT_TRUE(plot.plotArea().contains(box));
    const double cursorColumn = ColumnOf(plot, 1000.0);
    EXPECT_FALSE(box.left() <= cursorColumn && cursorColumn <= box.right());

    // Past the right's last point it reads no value there; outside the plot there is no cursor.
    MouseTo(9000.0);
    EXPECT_DOUBLE_EQ(plot.cursorX(), 10000.0);
    EXPECT_EQ(plot.readoutLines().size(), 2) << plot.readoutLines().join(" | ").toStdString();
    EXPECT_EQ(plot.readoutLines()[0], "10.00 kHz");
    QTest::mouseMove(&plot, QPoint(2, 2));
    EXPECT_TRUE(std::isnan(plot.cursorX()));
    EXPECT_TRUE(plot.readoutLines().isEmpty());
}

TEST_F(SweepPlotCursorTest, TheKeysStepFromPlaceToPlaceAndTheCursorStaysAsTheSeriesGrow) {
    Show();
    plot.setFocus();
    const std::vector<double> places = plot.CursorPlaces();
    ASSERT_EQ(places, (std::vector<double>{100.0, 300.0, 1000.0, 3000.0, 10000.0}));
    struct Step {
        Qt::Key key;
        double then;  // NaN: no cursor
    };
    const double none = std::nan("");
    for (const Step& step :
         {Step{Qt::Key_Right, 100.0}, Step{Qt::Key_Right, 300.0}, Step{Qt::Key_Left, 100.0},
          Step{Qt::Key_Left, 100.0}, Step{Qt::Key_End, 10000.0}, Step{Qt::Key_Right, 10000.0},
          Step{Qt::Key_Home, 100.0}, Step{Qt::Key_Escape, none}, Step{Qt::Key_Left, 10000.0},
          Step{Qt::Key_Left, 3000.0}}) {
        QTest::keyClick(&plot, step.key);
        if (std::isnan(step.then)) {
            EXPECT_TRUE(std::isnan(plot.cursorX())) << step.key;
            EXPECT_TRUE(plot.readoutLines().isEmpty());
        } else {
            EXPECT_DOUBLE_EQ(plot.cursorX(), step.then) << step.key;
            EXPECT_FALSE(plot.readoutLines().isEmpty());
        }
    }
    // A point more comes in (a sweep running): the cursor stays, the new value read there.
    std::vector<PlotSeries> grown = ThdSeries();
    grown[1].points.emplace_back(3000.0, 0.07);
    plot.SetSeries(grown);
    EXPECT_DOUBLE_EQ(plot.cursorX(), 3000.0);
    EXPECT_TRUE(plot.readoutLines().contains("THD right  0.07 %"))
        << plot.readoutLines().join(" | ").toStdString();
    // Its place gone (a new sweep on another grid): to the nearest place left.
    plot.SetSeries({Series("THD left", 0, {{100.0, 0.01}, {2000.0, 0.02}})});
    EXPECT_DOUBLE_EQ(plot.cursorX(), 2000.0);
    plot.SetSeries({});
    EXPECT_TRUE(std::isnan(plot.cursorX()));
}

// A linear axis in dB: the unit of its title, two decimals, the typographic minus. A level
// sweep's axis in dBFS across; as many series as the harmonics' plot has, at 1.5 times the
// font in a plot as low as it can be: the readout in columns, all within the plot.
TEST_F(SweepPlotCursorTest, LinearUnitsAndABoxOfManyLinesThatStaysInsideThePlot) {
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        SweepPlot levels;
        QFont font = QApplication::font();
        font.setPointSizeF(font.pointSizeF() * scale);
        levels.setFont(font);
        levels.SetAxes(AxisScale::kLinear, -60.0, 0.0, "Generator level (dBFS)", AxisScale::kLinear,
                       "Harmonics (dBc)");
        std::vector<PlotSeries> series;
        for (int i = 0; i < 8; ++i) {
            series.push_back(Series("H", i / 4, {{-40.0, -80.0 - i}, {-20.0, -70.25 - i}}));
            series.back().name = QString("H%1 %2").arg(2 + i % 4).arg(i < 4 ? "L" : "R");
            series.back().shade = i % 4;
        }
        levels.SetSeries(series);
        levels.resize(static_cast<int>(700 * scale), levels.minimumSizeHint().height());
        levels.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&levels));
        levels.SetCursorX(-21.0);
        ASSERT_EQ(levels.readoutLines().size(), 9);
        EXPECT_EQ(levels.readoutLines()[0], QString("%1 dBFS").arg(QString(QChar(0x2212)) + "20.00"));
        EXPECT_EQ(levels.readoutLines()[1], QString("H2 L  %1 dBc").arg(QString(QChar(0x2212)) + "70.25"));
        EXPECT_TRUE(levels.plotArea().contains(levels.readoutRect()))
            << levels.readoutRect().height() << " in " << levels.plotArea().height();
    }
}

}  // namespace
}  // namespace qm::views
