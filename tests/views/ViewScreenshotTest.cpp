// The three views together as the spectrum and scope window lays them out, for known signals
// at the natural font size and at 1.5 times it: each keeps its minimum size and the spectrum
// shows each channel's fundamental where its axis puts it. The pictures go to QM_SCREENSHOT_DIR (or the
// test's temporary folder) to be looked at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGridLayout>
#include <QTest>
#include <cmath>

#include "engine/ScopeTrace.h"
#include "views/FrequencyPlot.h"
#include "views/PlotStyle.h"
#include "views/ReadingsTable.h"
#include "views/ScopePlot.h"
#include "views/TestBinLevels.h"

namespace qm::views {
namespace {

using test::Harmonic;

constexpr double kRate = 48000;

// A signal described by its ingredients, from which the samples, the expected readings and the
// marks are all derived. When parts is not empty its first entry must be the fundamental, since
// the helpers below take their reference level from front().
struct Scene {
    const char* name;
    double hz;
    std::vector<Harmonic> parts;  // empty: silence
    double noiseDbfs;
};

// The readings a correct analysis gives for what the signal was made of.
StandardFigures FiguresOf(const Scene& s) {
    StandardFigures f;
    // The noise is spread evenly up to half the rate, but the reading covers 20 Hz to 20 kHz only.
    // That keeps 19980 of 24000 Hz, 0.80 dB less, so noise of -100 dBFS reads -100.80.
    const double noiseRatio = std::pow(10.0, s.noiseDbfs / 10.0) * (20000.0 - 20.0) / (0.5 * kRate);
    f.noiseDbfs = s.noiseDbfs > -200.0 ? 10.0 * std::log10(noiseRatio) : -101.0;
    // Without a tone only the noise figure is set; the rest keep their defaults.
    if (s.parts.empty()) {
        return f;
    }
    const double fundamental = std::pow(10.0, s.parts.front().dbfs / 10.0);
    double harmonics = 0.0;
    for (const Harmonic& h : s.parts) {
        // Powers are added, not amplitudes. For the card scene the harmonics lie 80 and 90 dB
        // below the fundamental, so the ratio is 1.1e-8 and THD comes to 0.010488 %. Orders above
        // 9, which the square wave has, are left out.
        if (h.order >= 2 && h.order <= 9 && h.order * s.hz <= 20000.0) {
            harmonics += std::pow(10.0, h.dbfs / 10.0);
        }
    }
    const double noise = std::pow(10.0, f.noiseDbfs / 10.0);
    f.fundamentalHz = s.hz;
    f.fundamentalDbfs = s.parts.front().dbfs;
    f.thdPercent = 100.0 * std::sqrt(harmonics / fundamental);
    f.thdnPercent = 100.0 * std::sqrt((harmonics + noise) / fundamental);
    f.thdnDb = 10.0 * std::log10((harmonics + noise) / fundamental);
    f.sinadDb = 10.0 * std::log10((fundamental + harmonics + noise) / (harmonics + noise));
    f.snrDb = 10.0 * std::log10(fundamental / noise);
    f.enob = (f.sinadDb - 1.76 + f.fundamentalDbfs) / 6.02;
    return f;
}

// Turns a scene into the marks drawn on the spectrum. The floor is passed in because it is
// measured from the computed spectrum, not derived from the scene.
SpectrumMarks MarksOf(const Scene& s, double floorDbfs) {
    SpectrumMarks marks;
    marks.floorDbfs = floorDbfs;
    if (s.parts.empty()) {
        return marks;
    }
    marks.fundamentalHz = s.hz;
    marks.fundamentalDbfs = s.parts.front().dbfs;
    for (const Harmonic& h : s.parts) {
        if (h.order >= 2 && h.order <= 9 && h.order * s.hz < 0.5 * kRate) {
            // The array starts at the second harmonic, so order 2 goes to index 0. Values are
            // relative to the fundamental.
            marks.harmonicsDbc[static_cast<std::size_t>(h.order - 2)] = h.dbfs - s.parts.front().dbfs;
        }
    }
    // Harmonics that the signal lacks read at the floor, as an analysis finds them.
    for (std::size_t i = 0; i < marks.harmonicsDbc.size(); ++i) {
        // An entry still NaN was not filled by the loop above. The square wave has no even
        // harmonics, so its orders 2, 4, 6 and 8 get their values here.
        if (std::isnan(marks.harmonicsDbc[i]) && (i + 2) * s.hz < 20000.0) {
            marks.harmonicsDbc[i] = floorDbfs - marks.fundamentalDbfs;
        }
    }
    return marks;
}

// Lays out and fills the three views for each scene at each font size, checks sizes and trace
// levels, then saves a picture.
TEST(ViewScreenshotTest, SpectrumScopeAndReadingsOfKnownSignals) {
    const std::vector<Scene> scenes{
        {"card", 1000, {{1, -6.0}, {2, -86.0, 0.5}, {3, -96.0, 1.3}}, -100.0},
        {"square", 1000, test::SquareWave(kRate, 1000, -10.0), -110.0},
        {"silence", 1000, {}, -300.0},
    };
    const QFont natural = QApplication::font();
    // An unset variable reads as empty, which selects the test's temporary folder.
    const QByteArray dir = qgetenv("QM_SCREENSHOT_DIR");
    const QString folder =
        dir.isEmpty() ? QString::fromStdString(::testing::TempDir()) : QString::fromUtf8(dir);
    for (const double scale : {1.0, 1.5}) {
        QFont font = natural;
        font.setPointSizeF(natural.pointSizeF() * scale);
        // Set before the window and its views are created, so that their size hints are worked out
        // for the scaled font.
        QApplication::setFont(font);
        for (const Scene& scene : scenes) {
            QWidget window;
            // A layout built on the window makes the window the parent of each widget added to it,
            // so the views made with new are deleted with the window.
            auto* grid = new QGridLayout(&window);
            auto* spectrum = new FrequencyPlot;
            auto* table = new ReadingsTable;
            auto* scope = new ScopePlot;
            grid->addWidget(spectrum, 0, 0);
            // With an alignment given, the table keeps its own height instead of being stretched
            // to the row's.
            grid->addWidget(table, 0, 1, Qt::AlignTop);
            grid->addWidget(scope, 1, 0, 1, 2);
            grid->setRowStretch(0, 3);
            grid->setRowStretch(1, 2);
            window.resize(window.sizeHint());

            const auto samples = test::Samples(kRate, scene.hz, scene.parts, scene.noiseDbfs);
            const auto left = test::SpectrumDbfs(samples);
            // The right channel has each part 6 dB lower, so its harmonics keep their ratio to the
            // fundamental while the noise stays at the same level. Seed 5 in place of the default
            // 17 makes its noise differ from the left's.
            std::vector<Harmonic> quieter = scene.parts;
            for (Harmonic& h : quieter) {
                h.dbfs -= 6.0;
            }
            const auto right =
                test::SpectrumDbfs(test::Samples(kRate, scene.hz, quieter, scene.noiseDbfs, 5));
            // 48000 / 32768, about 1.465 Hz for each bin.
            const double binHz = kRate / test::kSpectrumPoints;
            // The few bins that harmonics occupy hardly move a median, so this gives the level
            // between them. For silence each bin is minus infinity and the floor comes out as NaN.
            const double floorDbfs = test::MedianDbfs(left, binHz, 20.0, 20000.0);
            spectrum->SetSpectrum(kLeftChannel, left.data(), test::kSpectrumBins, binHz);
            spectrum->SetSpectrum(kRightChannel, right.data(), test::kSpectrumBins, binHz);
            spectrum->SetMarks(kLeftChannel, MarksOf(scene, floorDbfs));
            Scene quieterScene = scene;
            quieterScene.parts = quieter;
            spectrum->SetMarks(kRightChannel,
                               MarksOf(quieterScene, test::MedianDbfs(right, binHz, 20.0, 20000.0)));
            table->SetFigures(FiguresOf(scene), FiguresOf(quieterScene));

            engine::ScopeTrace trace;
            engine::SampleBlock block{};
            // The scope gets the left signal on both channels, from the start of the samples; four
            // blocks must fit in kSpectrumPoints.
            for (std::int32_t b = 0; b < 4; ++b) {
                for (std::int32_t k = 0; k < engine::kBlockFrames; ++k) {
                    const auto v = static_cast<std::int16_t>(
                        samples[static_cast<std::size_t>(b * engine::kBlockFrames + k)]);
                    block[static_cast<std::size_t>(2 * k)] = v;
                    block[static_cast<std::size_t>(2 * k + 1)] = v;
                }
                trace.AddBlock(block);
            }
            // Silence has no fundamental, and NaN says so to the trace and to the plot.
            const double hz = scene.parts.empty() ? std::nan("") : scene.hz;
            trace.Update(engine::ScopeTrace::kLeft, hz);
            scope->SetPicture({trace.signal(), trace.residual(), trace.count(), trace.start(),
                               trace.periodSamples(), trace.triggered(), kLeftChannel, hz});

            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            // Places the pointer at 3000 Hz and half the height of the spectrum, so the picture is
            // taken with the mouse over the plot. FrequencyToX depends on the laid-out width, so
            // this follows the wait for the window.
            QTest::mouseMove(
                spectrum, QPoint(static_cast<int>(spectrum->FrequencyToX(3000.0)), spectrum->height() / 2));
            // The casts give the list one element type; three different pointer types could not be
            // deduced.
            for (QWidget* child : {static_cast<QWidget*>(spectrum), static_cast<QWidget*>(table),
                                   static_cast<QWidget*>(scope)}) {
                EXPECT_GE(child->width(), child->minimumSizeHint().width()) << scene.name << " x" << scale;
                EXPECT_GE(child->height(), child->minimumSizeHint().height()) << scene.name << " x" << scale;
            }
            // Laid out at either font size, each channel's trace peaks at the fundamental where
            // the axis puts it, well above the level between the harmonics.
            if (!scene.parts.empty()) {
                for (const int channel : {kLeftChannel, kRightChannel}) {
                    const double peak = spectrum->TraceLevelAt(channel, spectrum->FrequencyToX(scene.hz));
                    // 1.5 times the fundamental falls where no harmonic lies, so this reads the
                    // floor beside the peak. A trace drawn with another frequency mapping than
                    // FrequencyToX would miss the peak and fail the 20 dB margin.
                    const double between =
                        spectrum->TraceLevelAt(channel, spectrum->FrequencyToX(1.5 * scene.hz));
                    EXPECT_GT(peak, between + 20.0) << scene.name << " x" << scale << " channel " << channel;
                }
            }
            // Gives names such as views-card-x1.5.png, one for each scene and scale.
            const QString file = QString("%1/views-%2-x%3.png").arg(folder, scene.name).arg(scale);
            // Saving does not create folders, so a given folder must already exist.
            EXPECT_TRUE(window.grab().save(file)) << file.toStdString();
        }
    }
    // The font belongs to the whole application and would carry over into tests that run later in
    // the same process.
    QApplication::setFont(natural);
}

}  // namespace
}  // namespace qm::views
