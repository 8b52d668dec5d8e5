// Every plot in the light theme and in the dark one, read from its grabbed picture: the
// plot's ground light or dark, the ground around it too, and the texts and a channel's trace
// standing out from the ground they lie on.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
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

}  // namespace
}  // namespace qm::views
