// Every plot in the light theme and in the dark one, read from its grabbed picture: the
// plot's ground light or dark, the ground around it too, and the texts and a channel's trace
// standing out from the ground they lie on.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <array>
#include <cmath>
#include <vector>

#include "views/FrequencyPlot.h"
#include "views/PlotStyle.h"
#include "views/ScopePlot.h"
#include "views/SweepPlot.h"
#include "views/TestBinLevels.h"

namespace qm::views {
namespace {

double Lightness(QRgb rgb) {
    return QColor(rgb).lightnessF();
}

// The share of a rectangle's pixels that differ from `ground` by more than a third of the
// lightness range: what is drawn on it.
double Drawn(const QImage& image, const QRect& rect, QRgb ground) {
    int drawn = 0;
    int all = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            ++all;
            drawn += std::abs(Lightness(image.pixel(x, y)) - Lightness(ground)) > 0.33 ? 1 : 0;
        }
    }
    return all == 0 ? 0.0 : static_cast<double>(drawn) / all;
}

struct Theme {
    bool dark;
    ~Theme() { SetDarkPlots(false); }
};

TEST(PlotTheme, EveryPlotLightOrDarkWithItsTextsAndTracesReadable) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const Theme restore{dark};
        SetDarkPlots(dark);
        const auto expectGround = [&](const QImage& image, QPointF inPanel, QPointF outside) {
            const double panel = Lightness(image.pixel(inPanel.toPoint()));
            const double around = Lightness(image.pixel(outside.toPoint()));
            EXPECT_EQ(panel < 0.3, dark) << panel;
            EXPECT_EQ(panel > 0.8, !dark) << panel;
            EXPECT_EQ(around < 0.3, dark) << around;
        };

        FrequencyPlot spectrum;
        spectrum.resize(800, 400);
        spectrum.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&spectrum));
        const auto levels = test::SpectrumDbfs(test::Samples(48000, 1000, {{1, -6.0}, {2, -70.0}}, -120.0));
        spectrum.SetSpectrum(kLeftChannel, levels.data(), static_cast<std::int32_t>(levels.size()),
                             48000.0 / test::kSpectrumPoints);
        QImage picture = spectrum.grab().toImage();
        const QRectF area = spectrum.plotArea();
        expectGround(picture, area.topLeft() + QPointF(3, 3), QPointF(2, area.center().y()));
        // The level labels left of the plot, on the ground around it.
        EXPECT_GT(Drawn(picture, QRect(0, int(area.top()), int(area.left()) - 2, int(area.height())),
                        picture.pixel(1, 1)),
                  0.01);
        // The trace at 1 kHz: its column differs from the panel.
        const int x = int(spectrum.FrequencyToX(1000.0));
        EXPECT_GT(Drawn(picture, QRect(x - 1, int(area.top()), 3, int(area.height())),
                        picture.pixel(area.topLeft().toPoint() + QPoint(3, 3))),
                  0.05);

        SweepPlot sweep;
        std::vector<PlotSeries> series(1);
        series[0].color = ChannelColor(kLeftChannel);
        for (double hz = 20.0; hz <= 20000.0; hz *= 1.2) {
            series[0].points.emplace_back(hz, -20.0);
        }
        sweep.SetAxes(AxisScale::kLogarithmic, 20.0, 20000.0, "Frequency (Hz)", AxisScale::kLinear,
                      "Gain (dB)");
        sweep.SetSeries(series);
        sweep.resize(600, 300);
        sweep.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sweep));
        picture = sweep.grab().toImage();
        const QRectF sweepArea = sweep.plotArea();
        expectGround(picture, sweepArea.topLeft() + QPointF(3, 3), QPointF(2, 2));
        const QRect title = sweep.xTitleRect().toRect();
        EXPECT_GT(Drawn(picture, title, picture.pixel(2, 2)), 0.02) << "the axis's title";

        ScopePlot scope;
        scope.resize(600, 300);
        scope.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&scope));
        picture = scope.grab().toImage();
        expectGround(picture, QPointF(scope.width() / 2.0 + 7, scope.height() / 3.0 + 5), QPointF(1, 1));
    }
}

// The pixels of exactly one colour within a rectangle.
int Count(const QImage& image, const QRect& rect, const QColor& color) {
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            n += QColor(image.pixel(x, y)).rgb() == color.rgb() ? 1 : 0;
        }
    }
    return n;
}

// A sweep plot's two channels (and a curve of a colour chosen for the light ground) in each
// theme: drawn in the colours of the theme shown, not of the other, apart from each other in
// colour, and standing out from the plot's ground.
TEST(PlotTheme, SweepSeriesTakeTheirChannelsColoursOfTheThemeShown) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const Theme restore{dark};
        SetDarkPlots(!dark);
        const std::array<QColor, 2> other{SeriesColor(kLeftChannel, 0), SeriesColor(kRightChannel, 0)};
        SetDarkPlots(dark);
        const std::array<QColor, 2> wanted{SeriesColor(kLeftChannel, 0), SeriesColor(kRightChannel, 0)};
        EXPECT_NE(wanted[0].rgb(), wanted[1].rgb());
        SweepPlot sweep;
        std::vector<PlotSeries> series(3);
        for (int c = 0; c < 2; ++c) {
            PlotSeries& s = series[static_cast<std::size_t>(c)];
            s.name = c == 0 ? "Left" : "Right";
            s.channel = c;
            s.marker = c == 0 ? PlotMarker::kCircle : PlotMarker::kSquare;
            s.lineWidth = c == 0 ? 1.4 : 3.0;
            for (double hz = 20.0; hz <= 20000.0; hz *= 2.0) {
                s.points.emplace_back(hz, c == 0 ? -10.0 : -30.0);
            }
        }
        series[2].name = "Other";
        series[2].color = QColor(0x1f77b4);
        for (double hz = 30.0; hz <= 20000.0; hz *= 2.0) {
            series[2].points.emplace_back(hz, -50.0);
        }
        sweep.SetAxes(AxisScale::kLogarithmic, 20.0, 20000.0, "Frequency (Hz)", AxisScale::kLinear,
                      "Gain (dB)");
        sweep.SetSeries(series);
        sweep.resize(600, 300);
        sweep.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sweep));
        const QImage picture = sweep.grab().toImage();
        const QRect area = sweep.plotArea().toRect().adjusted(2, 2, -2, -2);
        const double ground = Lightness(picture.pixel(area.topLeft() + QPoint(1, 1)));
        for (int c = 0; c < 2; ++c) {
            EXPECT_GT(Count(picture, area, wanted[static_cast<std::size_t>(c)]), 20) << c;
            EXPECT_EQ(Count(picture, area, other[static_cast<std::size_t>(c)]), 0) << c;
            EXPECT_GT(std::abs(wanted[static_cast<std::size_t>(c)].lightnessF() - ground), 0.25) << c;
        }
        // The other curve in its own hue, lighter on the dark ground.
        const QColor shown = ShownColor(series[2]);
        EXPECT_NEAR(shown.hueF(), QColor(0x1f77b4).hueF(), 0.01);
        EXPECT_GT(std::abs(shown.lightnessF() - ground), 0.25);
        EXPECT_GT(Count(picture, area, shown), 20);
    }
}

}  // namespace
}  // namespace qm::views
