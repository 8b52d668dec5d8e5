// Measure > Converter Figures... on the main window with its sound devices: the built-in
// loopback card on a virtual clock, driven block by block. The figure chosen runs in place of
// the meter's output, its progress shown, its figure and readings shown once measured, and the
// user's signal and mute come back as they were.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <cmath>

#include "CardWindowTest.h"
#include "TestSupport.h"
#include "app/sweep/FigureWindow.h"
#include "app/sweep/MeasurementSweepSession.h"
#include "app/window/MainWindow.h"

namespace qm::app {
namespace {

class FigureWindowTest : public test::CardWindowTest {
  protected:
    template <typename Done>
    void RunUntil(Done done, int maxBlocks = 4000) {
        for (int i = 0; i < maxBlocks && !done(); ++i) {
            card->Advance(2048);
            hub->DispatchPending();
        }
    }
};

TEST_F(FigureWindowTest, IdleNoiseRunsFromTheMenuAndGivesTheUsersSignalBack) {
    auto w = Open(audio::ParseLoopbackModel("0,-400,-400,-400,0,0,0"));
    w->findChild<QPushButton*>("Command1")->click();  // the user's sine plays
    auto* mute = w->findChild<QCheckBox*>("chkMuteOutput");
    mute->setChecked(false);
    ASSERT_TRUE(w->toneGenerator().generatorRunning);

    // The Measure menu's item after the sweeps.
    auto* menu = w->findChild<QMenu*>("mnuMeasure");
    ASSERT_NE(menu, nullptr);
    QAction* item = nullptr;
    for (QAction* action : menu->actions()) {
        item = action->objectName() == "mnuConverterFigures" ? action : item;
    }
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), "&Converter Figures...");
    item->trigger();
    auto* figures = w->findChild<FigureWindow*>("frmFigures");
    ASSERT_NE(figures, nullptr);
    ASSERT_TRUE(figures->isVisible());

    auto* choice = figures->findChild<QComboBox*>("cmbFigure");
    ASSERT_EQ(choice->count(), 5);
    choice->setCurrentIndex(choice->findText("idle-noise"));
    auto* run = figures->findChild<QPushButton*>("cmdRunFigure");
    run->click();
    ASSERT_TRUE(figures->running());
    EXPECT_EQ(run->text(), "Stop");
    EXPECT_FALSE(choice->isEnabled());
    EXPECT_TRUE(mute->isChecked());  // the meter's own output is muted meanwhile
    RunUntil([&] { return !figures->running(); });
    ASSERT_FALSE(figures->running());
    EXPECT_EQ(run->text(), "Run");
    EXPECT_EQ(figures->findChild<QProgressBar*>("prgFigure")->value(), 100);

    // The perfect card gives back the run's samples: 1/4 LSB^2 at 16 bits, the band's share
    // of it at 48000 Hz.
    const double floor =
        20.0 * std::log10(0.5 / (32768.0 / std::sqrt(2.0))) + 10.0 * std::log10(19980.0 / 24000.0);
    const QString headline = figures->findChild<QLabel*>("lblFigure")->text();
    EXPECT_TRUE(headline.startsWith("Idle noise: left -94.")) << headline.toStdString();
    auto* table = figures->findChild<QTableWidget*>("tblFigure");
    ASSERT_EQ(table->rowCount(), 2);
    ASSERT_EQ(table->columnCount(), 3);
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), "noise_dbfs");
    EXPECT_EQ(table->item(0, 0)->text(), "left");
    EXPECT_NEAR(table->item(0, 1)->text().toDouble(), floor, 0.15);
    EXPECT_NEAR(table->item(1, 1)->text().toDouble(), floor, 0.15);

    // The user's signal and mute are back.
    EXPECT_TRUE(w->toneGenerator().generatorRunning);
    EXPECT_FALSE(mute->isChecked());
    // The picture, for a person to look at (QM_SCREENSHOT_DIR, or the tests' temporary folder).
    const QByteArray dir = qgetenv("QM_SCREENSHOT_DIR");
    const QString folder =
        dir.isEmpty() ? QString::fromStdString(::testing::TempDir()) : QString::fromUtf8(dir);
    EXPECT_TRUE(figures->grab().save(folder + "/figures-window.png"));

    // Stopped in the middle: nothing shown but that it stopped.
    choice->setCurrentIndex(choice->findText("crosstalk"));
    run->click();
    RunUntil([] { return false; }, 60);
    ASSERT_TRUE(figures->running());
    run->click();
    EXPECT_FALSE(figures->running());
    EXPECT_EQ(figures->findChild<QLabel*>("lblFigure")->text(), "Stopped.");
    EXPECT_EQ(table->rowCount(), 0);
    w->close();
}

}  // namespace
}  // namespace qm::app
