// The spectrum's level axis in dBV and dBu: each label at the height where the plot draws the
// level in dBFS that the calibration's own conversion turns into the label's value, and a known
// tone read by the cursor (moved by the keys) in the unit shown; dBFS again without a unit.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cmath>
#include <string>

#include "engine/Calibration.h"
#include "views/FrequencyPlot.h"
#include "views/PlotStyle.h"
#include "views/TestBinLevels.h"

namespace qm::views {
namespace {

double NumberOf(QString text) {
    text.replace(QChar(0x2212), '-');
    return text.toDouble();
}

TEST(FrequencyPlotLevelUnit, LabelsAndCursorReadTheCalibratedLevel) {
    constexpr double kFullScaleVrms = 2.0;  // volts RMS of a full-scale sine at the input
    constexpr double kToneDbfs = -20.0;
    const double binHz = 48000.0 / test::kSpectrumPoints;
    const double toneHz = 256 * binHz;  // on a bin: its peak reads the tone's level
    const auto levels = test::SpectrumDbfs(test::Samples(48000, toneHz, {{1, kToneDbfs}}, -130.0));
    struct Case {
        const char* unit;
        double (*of)(const engine::CalibratedLevel&);
    };
    for (const Case& c : {Case{"dBV", [](const engine::CalibratedLevel& l) { return l.dbv; }},
                          Case{"dBu", [](const engine::CalibratedLevel& l) { return l.dbu; }}}) {
        SCOPED_TRACE(c.unit);
        FrequencyPlot plot;
        plot.resize(900, 500);
        plot.SetLevelRange(-150.0, 0.0);
        plot.SetShown(FrequencyPlot::Shown::kLeft);
        plot.SetSpectrum(kLeftChannel, levels.data(), static_cast<std::int32_t>(levels.size()), binHz);
        plot.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
        const double offset = c.of(engine::CalibrateLevel(0.0, kFullScaleVrms, 0.0));
        plot.SetLevelUnit(c.unit, offset);
        EXPECT_EQ(plot.levelUnit(), c.unit);
        const auto labels = plot.LevelLabels();
        ASSERT_GE(labels.size(), 4u);
        // Within a pixel: the grid lines lie on whole pixel rows, crisp.
        const double dbPerPixel = 150.0 / plot.plotArea().height();
        for (const auto& [text, rect] : labels) {
            const double dbfs = plot.YToLevel(rect.center().y());
            const double expected = c.of(engine::CalibrateLevel(dbfs, kFullScaleVrms, 0.0));
            EXPECT_NEAR(NumberOf(text), expected, dbPerPixel) << text.toStdString();
            EXPECT_EQ(std::fmod(NumberOf(text), 1.0), 0.0)
                << "round levels of the unit: " << text.toStdString();
        }
        // The cursor on the tone's column, by the keys: Home, then Right to the column.
        plot.setFocus();
        QTest::keyClick(&plot, Qt::Key_Home);
        const int steps = static_cast<int>(std::lround(plot.FrequencyToX(toneHz) - plot.cursorX()));
        for (int i = 0; i < steps / 10; ++i) {
            QTest::keyClick(&plot, Qt::Key_Right, Qt::ShiftModifier);
        }
        for (int i = 0; i < steps % 10; ++i) {
            QTest::keyClick(&plot, Qt::Key_Right);
        }
        const double atCursor = plot.TraceLevelAt(kLeftChannel, plot.cursorX());
        ASSERT_NEAR(atCursor, kToneDbfs, 0.5) << "the cursor stands on the tone";
        const double inUnit = c.of(engine::CalibrateLevel(atCursor, kFullScaleVrms, 0.0));
        EXPECT_TRUE(plot.readoutText().contains("L " + LevelText(inUnit, 1) + " " + c.unit))
            << plot.readoutText().toStdString();
        QTest::keyClick(&plot, Qt::Key_Escape);
        EXPECT_TRUE(plot.readoutText().isEmpty());

        // Back to dBFS: the labels are the plot's own levels again.
        plot.SetLevelUnit(QString(), 0.0);
        EXPECT_EQ(plot.levelUnit(), "dBFS");
        for (const auto& [text, rect] : plot.LevelLabels()) {
            EXPECT_NEAR(NumberOf(text), plot.YToLevel(rect.center().y()), dbPerPixel);
        }
    }
}

}  // namespace
}  // namespace qm::views
