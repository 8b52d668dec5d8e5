// The spectrum and scope window in the program: opened from the View menu and by Ctrl+K, its
// place and choices kept, reopened at the next start when it was open at exit, the built-in
// card's harmonics marked and seen in the residual, the CSV saved equal to --spectrum.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string_view>

#include "CardWindowTest.h"
#include "TestSupport.h"
#include "app/faces/CommandLine.h"
#include "app/faces/SoundFile.h"
#include "app/program/AppMessages.h"
#include "app/signalview/SignalViewWindow.h"
#include "app/window/MainWindow.h"
#include "audio/LoopbackSoundSystem.h"
#include "common/DeviceGuid.h"
#include "engine/Calibration.h"
#include "engine/ScopeTrace.h"
#include "mixer/AlsaMixer.h"
#include "settings/MemorySettingsStore.h"
#include "views/FrequencyPlot.h"
#include "views/PlotStyle.h"
#include "views/ReadingsTable.h"
#include "views/ScopePlot.h"

namespace qm::app {
namespace {

class SignalViewWindowTest : public test::CardWindowTest {};

TEST_F(SignalViewWindowTest, OpensFromTheViewMenuAndByItsShortcut) {
    auto w = Open();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    QStringList menus;
    for (QAction* menu : w->menuBar()->actions()) {
        menus << menu->text();
    }
    EXPECT_EQ(menus, (QStringList{"&File", "&Setup", "&View", "&Measure", "&Help"}));
    auto* item = w->findChild<QAction*>("mnuSpectrumScope");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), "&Spectrum and Scope...");
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));
    EXPECT_EQ(w->signalViewWindow(), nullptr);

    item->trigger();
    ASSERT_NE(w->signalViewWindow(), nullptr);
    EXPECT_TRUE(w->signalViewWindow()->isVisible());
    EXPECT_FALSE(w->signalViewWindow()->isModal());
    EXPECT_EQ(w->signalViewWindow()->windowTitle(), "Spectrum and Scope");
    w->signalViewWindow()->close();
    EXPECT_FALSE(w->signalViewWindow()->isVisible());

    w->activateWindow();
    QTest::keyClick(w.get(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(w->signalViewWindow()->isVisible());
    w->close();
}

TEST_F(SignalViewWindowTest, ReopensWhereItWasWithItsChoicesWhenOpenAtExit) {
    QPoint placed;
    QSize sized;
    {
        auto w = Open();
        w->show();
        w->ShowSignalViewWindow();
        SignalViewWindow* s = w->signalViewWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(s));
        s->move(s->screen()->availableGeometry().topLeft() + QPoint(60, 40));
        s->resize(620, 430);  // within the offscreen screen's 800 x 600
        QApplication::processEvents();
        placed = s->pos();
        sized = s->size();
        ASSERT_LT(placed.y() + s->frameGeometry().height(), s->screen()->availableGeometry().bottom())
            << sized.height();
        s->findChild<QComboBox*>("cmbSpectrumChannels")->setCurrentIndex(1);
        s->findChild<QComboBox*>("cmbScopeChannel")->setCurrentIndex(1);
        s->findChild<QSpinBox*>("txtSpectrumBottom")->setValue(-140);
        s->findChild<QSpinBox*>("txtSpectrumTop")->setValue(-20);
        s->findChild<QCheckBox*>("chkHold")->setChecked(false);
        w->close();  // with the spectrum window open
    }
    {
        auto w = Open();
        SignalViewWindow* s = w->signalViewWindow();
        ASSERT_NE(s, nullptr) << "open at exit: opens again at the start";
        EXPECT_TRUE(s->isVisible());
        EXPECT_EQ(s->pos(), placed);
        EXPECT_EQ(s->size(), sized);
        EXPECT_EQ(s->spectrumPlot().shown(), views::FrequencyPlot::Shown::kRight);
        EXPECT_EQ(s->findChild<QComboBox*>("cmbScopeChannel")->currentIndex(), 1);
        EXPECT_EQ(s->spectrumPlot().bottomDbfs(), -140.0);
        EXPECT_EQ(s->spectrumPlot().topDbfs(), -20.0);
        EXPECT_FALSE(s->spectrumPlot().holdShown());
        s->close();  // closed before the exit: stays closed at the next start
        w->close();
    }
    auto w = Open();
    EXPECT_EQ(w->signalViewWindow(), nullptr);
    EXPECT_EQ(test::Stored(store, "Windows", "frmSpectrum Open"), "0");
    w->close();
}

// The built-in card's default model: the second and third harmonics at -80 and -90 dBc are
// marked where the model puts them and are what the residual holds.
TEST_F(SignalViewWindowTest, BuiltInCardsHarmonicsAreMarkedAndInTheResidual) {
    auto w = Open();
    w->meterEngine().dither().SetEnabled(true);  // keeps the rounding error out of the harmonics
    w->show();
    w->findChild<QPushButton*>("Command1")->click();  // the current signal: a 1000 Hz sine
    w->ShowSignalViewWindow();
    SignalViewWindow* s = w->signalViewWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s));
    Run(3 * 19);
    s->Refresh();
    s->findChild<QPushButton*>("cmdClearHold")->click();  // the hold from the tone's start
    EXPECT_EQ(s->spectrumPlot().HeldLevelAt(views::kLeftChannel, s->spectrumPlot().FrequencyToX(300.0)),
              s->spectrumPlot().TraceLevelAt(views::kLeftChannel, s->spectrumPlot().FrequencyToX(300.0)));
    const auto& marks = s->spectrumPlot().marks();
    std::array<double, 10> levelY{};
    for (const auto& mark : marks) {
        if (mark.channel == views::kLeftChannel) {
            levelY[static_cast<std::size_t>(mark.harmonic)] = s->spectrumPlot().YToLevel(mark.at.y());
        }
    }
    ASSERT_NE(levelY[1], 0.0);
    EXPECT_NEAR(levelY[2] - levelY[1], -80.0, 1.0);
    EXPECT_NEAR(levelY[3] - levelY[1], -90.0, 1.5);

    // The residual of the scope's trace holds the two harmonics at their levels.
    const views::ScopePlot& scope = s->scopePlot();
    EXPECT_TRUE(scope.signalCaption().contains("two periods")) << scope.signalCaption().toStdString();
    EXPECT_GE(scope.residualGain(), 1000.0);

    const QByteArray dir = qgetenv("QM_SCREENSHOT_DIR");
    const QString folder =
        dir.isEmpty() ? QString::fromStdString(::testing::TempDir()) : QString::fromUtf8(dir);
    const QFont natural = QApplication::font();
    for (const double scale : {1.0, 1.5}) {
        QFont font = natural;
        font.setPointSizeF(natural.pointSizeF() * scale);
        QApplication::setFont(font);
        QApplication::processEvents();  // the font reaches every widget and layout
        s->resize(s->sizeHint());
        QApplication::processEvents();
        for (QWidget* child : s->findChildren<QWidget*>()) {
            if (child->isVisible() && child->minimumSizeHint().isValid()) {
                EXPECT_GE(child->width(), child->minimumSizeHint().width())
                    << child->objectName().toStdString() << " x" << scale;
            }
        }
        Run(5);
        s->Refresh();
        EXPECT_TRUE(s->SavePicture(QString("%1/spectrum-window-card-x%2.png").arg(folder).arg(scale)));
    }
    QApplication::setFont(natural);
    w->close();
}

// While a pair plays (the SMPTE preset: 60 + 7000 Hz at 4:1), the noise reading holds the
// second tone: no floor is drawn, the second tone is marked as a tone at its level, 12 dB
// under the first, and the readings of one tone show none, with a tool tip.
TEST_F(SignalViewWindowTest, APairIsMarkedAsTwoTonesWithoutAFloor) {
    auto w = Open();
    w->show();
    w->findChild<QPushButton*>("cmdStartImd")->click();
    w->ShowSignalViewWindow();
    SignalViewWindow* s = w->signalViewWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s));
    Run(3 * 19);
    s->Refresh();
    const views::FrequencyPlot& plot = s->spectrumPlot();
    for (const QRectF& floor : plot.floorLabels()) {
        EXPECT_TRUE(floor.isEmpty());
    }
    for (const int channel : {views::kLeftChannel, views::kRightChannel}) {
        SCOPED_TRACE(channel);
        double fundamental = std::nan("");
        double other = std::nan("");
        for (const auto& mark : plot.marks()) {
            if (mark.channel != channel) {
                continue;
            }
            if (mark.harmonic == 1) {
                fundamental = plot.YToLevel(mark.at.y());
                EXPECT_NEAR(plot.XToFrequency(mark.at.x()), 60.0, 0.5);
            } else if (mark.harmonic == 0) {
                other = plot.YToLevel(mark.at.y());
                EXPECT_NEAR(plot.XToFrequency(mark.at.x()), 7000.0, 20.0);
                EXPECT_TRUE(mark.label.startsWith("tone 7000.0 Hz")) << mark.label.toStdString();
            }
        }
        EXPECT_NEAR(other - fundamental, -20.0 * std::log10(4.0), 0.1);
    }
    const auto* table = s->findChild<views::ReadingsTable*>();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->CellText(0, 0), "60.00");
    EXPECT_EQ(table->CellText(4, 0), QString(QChar(0x2014)));  // THD+N (dB)
    EXPECT_TRUE(table->item(4, 0)->toolTip().contains("reads one tone"));
    const QByteArray dir = qgetenv("QM_SCREENSHOT_DIR");
    const QString folder =
        dir.isEmpty() ? QString::fromStdString(::testing::TempDir()) : QString::fromUtf8(dir);
    EXPECT_TRUE(s->SavePicture(folder + "/spectrum-window-pair.png"));
    w->close();
}

// The hold starts afresh when the window opens and after a sound-path check: the onset of the
// tone that the window opened on does not stay in it, away from the tone it follows the
// trace's noise.
TEST_F(SignalViewWindowTest, PeakHoldStartsAfreshWhenTheWindowOpens) {
    auto w = Open();
    w->show();
    w->findChild<QPushButton*>("Command1")->click();  // the tone starts as the window opens
    w->ShowSignalViewWindow();
    SignalViewWindow* s = w->signalViewWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s));
    const views::FrequencyPlot& plot = s->spectrumPlot();
    const double x = plot.FrequencyToX(300.0);
    const auto expectHoldNearTrace = [&](const char* when) {
        EXPECT_LT(plot.HeldLevelAt(views::kLeftChannel, x) - plot.TraceLevelAt(views::kLeftChannel, x), 6.0)
            << when << ": held " << plot.HeldLevelAt(views::kLeftChannel, x) << " dBFS, trace "
            << plot.TraceLevelAt(views::kLeftChannel, x) << " dBFS";
    };
    // Refreshed only at the cycles' ends; then, with the tone started again as the window
    // opens again, refreshed often.
    Run(2 * 19);
    expectHoldNearTrace("refreshed at the cycles' ends");
    s->close();
    auto* command1 = w->findChild<QPushButton*>("Command1");
    command1->click();  // stop
    Run(19);
    command1->click();  // and start again
    w->ShowSignalViewWindow();
    for (int refresh = 0; refresh < 12; ++refresh) {
        Run(5);
        s->Refresh();
    }
    expectHoldNearTrace("refreshed every 5 blocks");
    w->close();
}

// On a 24-bit stream the window reads below the 16-bit floor: the perfect card's dithered
// noise lies near -140 dBFS, not at the -100 of 16-bit samples.
TEST_F(SignalViewWindowTest, WideStreamsShowTheirOwnFloor) {
    for (const char* format : {"16", "24"}) {
        SCOPED_TRACE(format);
        store.SaveSetting("SoundCard", "SampleFormat", format);
        auto w = Open(audio::ParseLoopbackModel("0,-400,-400,-400,0,0,0"));
        w->meterEngine().dither().SetEnabled(true);
        w->show();
        w->findChild<QPushButton*>("Command1")->click();
        w->ShowSignalViewWindow();
        SignalViewWindow* s = w->signalViewWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(s));
        Run(3 * 19);
        const double noise = s->analysis().left().noiseDbfs;
        if (std::string(format) == "24") {
            EXPECT_LT(noise, -130.0);
        } else {
            EXPECT_GT(noise, -110.0);
        }
        w->close();
    }
}

TEST_F(SignalViewWindowTest, SavedSpectrumEqualsTheCommandLinesOfTheSameBlocks) {
    constexpr std::int32_t kRate = 48000;
    const QTemporaryDir folder;
    const std::string wav = (folder.path() + "/blocks.wav").toStdString();
    const std::string fromCommand = (folder.path() + "/command.csv").toStdString();
    const QString fromWindow = folder.path() + "/window.csv";

    auto w = Open();
    w->ShowSignalViewWindow();
    SignalViewWindow* s = w->signalViewWindow();
    s->SetSampleRate(kRate);
    {
        SoundFileWriter writer(wav, kRate);
        engine::SampleBlock block{};
        std::int64_t n = 0;
        for (int b = 0; b < 19; ++b) {
            for (std::int32_t k = 0; k < engine::kBlockFrames; ++k, ++n) {
                const double t = 2.0 * std::numbers::pi * static_cast<double>(n) / kRate;
                block[static_cast<std::size_t>(2 * k)] = static_cast<std::int16_t>(
                    std::lround(12000.0 * std::sin(997.0 * t) + 12.0 * std::sin(2 * 997.0 * t)));
                block[static_cast<std::size_t>(2 * k + 1)] =
                    static_cast<std::int16_t>(std::lround(3000.0 * std::sin(440.0 * t)));
            }
            writer.WriteStereo(block);
            engine::WideBlock wide{};
            std::copy(block.begin(), block.end(), wide.begin());
            // As the bus hands the window a block: into the shared analysis first.
            w->blockBus().analysis().AddBlock(wide.data(), kRate);
            s->AddBlock(wide, (b + 1) % 19 == 0);
        }
        writer.Close();
    }
    const std::array<std::string_view, 4> args{"--analyze", wav, "--spectrum", fromCommand};
    testing::internal::CaptureStdout();
    ASSERT_EQ(RunAnalyzeCommand(args), 0);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(s->SaveSpectrum(fromWindow));

    QFile a(QString::fromStdString(fromCommand));
    QFile b(fromWindow);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    const QByteArray expected = a.readAll();
    EXPECT_GT(expected.count('\n'), 20000);
    EXPECT_TRUE(expected.startsWith("frequency_hz,left_dbfs,right_dbfs\n"));
    EXPECT_EQ(b.readAll(), expected);
    w->close();
}

// On a calibrated input the level axis offers dBV and dBu: the fundamental's label reads the
// published level by the calibration's conversion; with the two channels calibrated apart
// only one of them shown reads volts (one axis, one calibration); the choice is kept.
TEST_F(SignalViewWindowTest, LevelAxisInDbvOnACalibratedInput) {
    const std::string input = DeviceGuid(kLoopbackInputName);
    store.SaveSetting("Calibration", "Input " + input + " Left", " 2");
    store.SaveSetting("Calibration", "Input " + input + " Right", " 3");
    {
        auto w = Open();
        w->show();
        w->findChild<QPushButton*>("Command1")->click();
        w->ShowSignalViewWindow();
        SignalViewWindow* s = w->signalViewWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(s));
        auto* unit = s->findChild<QComboBox*>("cmbSpectrumLevelUnit");
        auto* shown = s->findChild<QComboBox*>("cmbSpectrumChannels");
        ASSERT_NE(unit, nullptr);
        shown->setCurrentIndex(2);  // both, calibrated apart: dBFS alone
        EXPECT_EQ(unit->count(), 1);
        EXPECT_EQ(s->spectrumPlot().levelUnit(), "dBFS");
        shown->setCurrentIndex(0);
        ASSERT_EQ(unit->count(), 3);
        unit->setCurrentIndex(unit->findText("dBV"));
        Run(2 * 19);
        const views::FrequencyPlot& plot = s->spectrumPlot();
        EXPECT_EQ(plot.levelUnit(), "dBV");
        EXPECT_DOUBLE_EQ(plot.levelOffsetDb(), engine::CalibrateLevel(0.0, 2.0, 0.0).dbv);
        const double dbfs = s->analysis().left().fundamentalDbfs;
        ASSERT_TRUE(std::isfinite(dbfs));
        const QString expected = views::LevelText(engine::CalibrateLevel(dbfs, 2.0, 0.0).dbv, 2) + " dBV";
        const auto fundamental =
            std::find_if(plot.marks().begin(), plot.marks().end(),
                         [](const views::FrequencyPlot::Mark& m) { return m.harmonic == 1; });
        ASSERT_NE(fundamental, plot.marks().end());
        EXPECT_TRUE(fundamental->label.endsWith(expected)) << fundamental->label.toStdString();
        // Both shown again: dBFS, the choice of dBV kept for when it can be shown.
        shown->setCurrentIndex(2);
        EXPECT_EQ(plot.levelUnit(), "dBFS");
        shown->setCurrentIndex(1);
        EXPECT_EQ(plot.levelUnit(), "dBV");
        EXPECT_DOUBLE_EQ(plot.levelOffsetDb(), engine::CalibrateLevel(0.0, 3.0, 0.0).dbv);
        s->close();
        w->close();
    }
    EXPECT_EQ(test::Stored(store, "Windows", "frmSpectrum Level Unit"), "dBV");
    // The channel shown (the right, as kept) not calibrated: dBFS alone, whatever was chosen.
    store.SaveSetting("Calibration", "Input " + input + " Right", " 0");
    auto w = Open();
    w->ShowSignalViewWindow();
    EXPECT_EQ(w->signalViewWindow()->findChild<QComboBox*>("cmbSpectrumLevelUnit")->count(), 1);
    EXPECT_EQ(w->signalViewWindow()->spectrumPlot().levelUnit(), "dBFS");
    w->close();
}

}  // namespace
}  // namespace qm::app
