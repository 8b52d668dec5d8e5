/*
 * Feeds synthetic signals through the engine's scope trace into the plot and checks the scaling,
 * captions and time axis that come out. Samples are cut into blocks, the trace is updated once
 * after the last block, and its results are packed into the picture that the plot takes. The tests
 * then compare the plot's gain and ranges with the trace's own residual peak, so both objects are
 * needed until the checks are done.
 */
#include "views/ScopePlot.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <cmath>

#include "engine/ScopeTrace.h"
#include "views/TestSpectra.h"

namespace qm::views {
namespace {

// The engine's trace of the last four blocks of a signal, handed to the plot as the window
// hands it.
ScopePicture Picture(engine::ScopeTrace& trace, const std::vector<double>& samples, double hz) {
    // The rate is set before the first block and Update comes after the last one, so the trace
    // works on the complete signal.
    trace.SetSampleRate(48000);
    engine::SampleBlock block{};
    // Samples left over after the last whole block are dropped.
    for (std::size_t b = 0; b + engine::kBlockFrames <= samples.size(); b += engine::kBlockFrames) {
        for (std::int32_t k = 0; k < engine::kBlockFrames; ++k) {
            const auto v = static_cast<std::int16_t>(samples[b + static_cast<std::size_t>(k)]);
            // Frames are interleaved, left then right; both channels get the same sample.
            block[static_cast<std::size_t>(2 * k)] = v;
            block[static_cast<std::size_t>(2 * k + 1)] = v;
        }
        trace.AddBlock(block);
    }
    trace.Update(engine::ScopeTrace::kLeft, hz);
    return {trace.signal(),
            trace.residual(),
            trace.count(),
            trace.start(),
            trace.periodSamples(),
            trace.triggered(),
            0,
            hz};
}

TEST(ScopePlotTest, ResidualIsMagnifiedByAStepThatFillsItsPane) {
    struct Case {
        double h2Dbc;
        double h3Dbc;
    };
    // In the first case the harmonics peak at about 146 and 46 counts. If both peaks coincided at
    // 193, a gain of 50 would fill 0.59 of the 16384 range, while 100 would overshoot the 0.9
    // limit.
    for (const Case c : {Case{-40.0, -50.0}, Case{-60.0, -70.0}, Case{-80.0, -90.0}}) {
        const double dbfs = -7.0;
        const auto samples = test::Samples(
            48000, 1000, {{1, dbfs}, {2, dbfs + c.h2Dbc, 1.0}, {3, dbfs + c.h3Dbc, 2.0}}, -200.0);
        engine::ScopeTrace trace;
        ScopePlot plot;
        plot.resize(600, 400);
        plot.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
        plot.SetPicture(Picture(trace, samples, 1000.0));
        ASSERT_TRUE(trace.triggered());
        EXPECT_DOUBLE_EQ(plot.signalRange(), 0.5 * 32768.0);  // a -7 dBFS peak in the +-0.5 FS pane
        // The residual pane is measured against the signal's range, so this is the share of the
        // half height that the magnified peak takes. The widest gap between steps is 2 to 5, hence
        // the factor 0.4 in the lower bound.
        const double filled = trace.residualPeak() * plot.residualGain() / plot.signalRange();
        EXPECT_LE(filled, 0.9) << c.h2Dbc;
        EXPECT_GT(filled, 0.9 * 0.4) << c.h2Dbc;  // a 1-2-5 step at most 2.5 times too small
        // Strips the power of ten, so a gain of 50 gives 5 and 2000 gives 2.
        const double mantissa =
            plot.residualGain() / std::pow(10.0, std::floor(std::log10(plot.residualGain())));
        EXPECT_TRUE(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 ||
                    std::abs(mantissa - 5) < 1e-9)
            << plot.residualGain();
        EXPECT_TRUE(plot.residualCaption().contains(QString("\u00D7 %1").arg(plot.residualGain())))
            << plot.residualCaption().toStdString();
        EXPECT_TRUE(plot.signalCaption().contains("1000.00 Hz")) << plot.signalCaption().toStdString();
        // Picture time zero (the trigger) at the pane's left edge; two periods fill it.
        EXPECT_DOUBLE_EQ(plot.TimeToX(0.0), plot.signalArea().left());
        // Time is counted in samples: at 48000 Hz a 1000 Hz period is 48 of them, so two periods
        // end at 96.
        EXPECT_NEAR(plot.TimeToX(96.0), plot.signalArea().right(), 1e-3);
    }
}

TEST(ScopePlotTest, SilenceAndNoPictureDrawFreeRunning) {
    const std::vector<double> silence(4 * engine::kBlockFrames, 0.0);
    engine::ScopeTrace trace;
    ScopePlot plot;
    plot.resize(500, 300);
    plot.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
    // NaN stands for no known fundamental, so there is no period to trigger on.
    plot.SetPicture(Picture(trace, silence, std::nan("")));
    EXPECT_FALSE(trace.triggered());
    // A residual of zero would fit any gain, so the plot is expected to stay at 1.
    EXPECT_DOUBLE_EQ(plot.residualGain(), 1.0);
    EXPECT_TRUE(plot.signalCaption().contains("free running")) << plot.signalCaption().toStdString();
    // Grabbing runs the widget's painting, here with a flat trace and below with no picture at
    // all.
    EXPECT_FALSE(plot.grab().toImage().isNull());
    plot.Clear();
    EXPECT_EQ(plot.signalCaption(), "No signal");
    EXPECT_FALSE(plot.grab().toImage().isNull());
}

}  // namespace
}  // namespace qm::views
