// Setup > Check Sound Path on the main window with the built-in loopback card on a virtual
// clock: the window runs the check with its progress bar, shows the findings and the verdict,
// and puts the meter output's mute box and the capture handler back as they were.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <cmath>
#include <vector>

#include "CardWindowTest.h"
#include "TestSupport.h"
#include "app/meter/MeterPage.h"
#include "app/meter/StandardReadingsFrame.h"
#include "app/pathcheck/PathCheckWindow.h"
#include "app/program/AppMessages.h"
#include "app/signalview/SignalViewWindow.h"
#include "app/window/MainWindow.h"
#include "audio/LoopbackSoundSystem.h"
#include "common/DeviceGuid.h"
#include "engine/PathCheck.h"
#include "mixer/AlsaMixer.h"
#include "settings/MemorySettingsStore.h"

namespace qm::app {
namespace {

class PathCheckWindowTest : public test::CardWindowTest {
  protected:
    void SetUp() override {
        CardWindowTest::SetUp();
        store.SaveSetting("Signal Generator", "MuteMeter", "0");
    }

    // Opens the window from the menu and presses Run Check; then runs the card a few blocks at a
    // time, letting the window's timer follow, until the verdict is in.
    frmCheckPath* RunCheck(frmMain& w) {
        w.findChild<QAction*>("mnuCheckPath")->trigger();
        auto* dialog = w.findChild<frmCheckPath*>();
        EXPECT_NE(dialog, nullptr);
        if (dialog == nullptr) {
            return nullptr;
        }
        QTest::mouseClick(dialog->findChild<QPushButton*>("cmdRun"), Qt::LeftButton);
        auto* verdict = dialog->findChild<QLabel*>("lblVerdict");
        EXPECT_EQ(verdict->text(), "Checking...");
        for (int i = 0; i < 100 && verdict->text() == "Checking..."; ++i) {
            for (int b = 0; b < 4; ++b) {
                card->Advance(2048);
                hub->DispatchPending();
            }
            QTest::qWait(60);
        }
        return dialog;
    }

    // The text of the table's row `finding`, column 1 (the left or only value).
    static QString Finding(frmCheckPath& dialog, const QString& finding, int column = 1) {
        auto* table = dialog.findChild<QTableWidget*>("tblFindings");
        for (int r = 0; r < table->rowCount(); ++r) {
            if (table->item(r, 0)->text() == finding) {
                return table->item(r, column) != nullptr ? table->item(r, column)->text() : QString();
            }
        }
        return "<no row>";
    }
};

TEST_F(PathCheckWindowTest, APerfectCardIsBitExactAndEverythingIsPutBack) {
    auto w = Open();
    card->SetModel(audio::ParseLoopbackModel("0,-400,-400,-400,0,0,0"));
    ASSERT_EQ(w->captureHandler().blockListener(), &w->blockBus());
    const std::int64_t readingsBefore = w->meterPage().standardReadings().feed().readingsMade();
    ASSERT_FALSE(w->meterPage().chkMuteOutputChecked());
    frmCheckPath* dialog = RunCheck(*w);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>("lblVerdict")->text(),
              "The path is bit-exact: readings measure the device alone.");
    EXPECT_EQ(dialog->findChild<QProgressBar*>("prgCheck")->value(), 100);
    EXPECT_EQ(Finding(*dialog, "Bit-exact"), "yes");
    EXPECT_EQ(Finding(*dialog, "Bits carried"), "<no row>") << "a 16-bit stream has no bits to lose";
    // The play ring runs seven blocks ahead of the capture.
    EXPECT_EQ(Finding(*dialog, "Delay"), "14336 frames (298.7 ms)");
    EXPECT_EQ(Finding(*dialog, "Channels"), "straight");
    EXPECT_EQ(Finding(*dialog, "Gain at 1000 Hz", 2), "0.00 dB");
    EXPECT_FALSE(dialog->findChild<QPushButton*>("cmdUseRate")->isEnabled());
    EXPECT_FALSE(dialog->findChild<QPushButton*>("cmdMixer")->isEnabled());
    EXPECT_FALSE(w->pathCheckNote().held());

    EXPECT_FALSE(w->meterPage().chkMuteOutputChecked()) << "the mute box as it was";
    EXPECT_EQ(w->captureHandler().blockListener(), &w->blockBus()) << "the bus still takes the blocks";
    EXPECT_GT(w->meterPage().standardReadings().feed().readingsMade(), readingsBefore)
        << "the standard readings took the blocks all through the check";

    const QString shot = QDir::temp().filePath("qm-frmCheckPath.png");
    ASSERT_TRUE(dialog->grab().save(shot));
    std::printf("screenshot: %s\n", shot.toStdString().c_str());
    w->close();
}

TEST_F(PathCheckWindowTest, TheDefaultCardIsNotBitExactAndTheSessionRemembersIt) {
    auto w = Open();
    // The default device under test without its filters, whose phase would move the tones by a
    // fraction of a sample, which the check reports as resampling.
    card->SetModel(audio::ParseLoopbackModel("0,-80,-90,-100,0,0,0"));
    frmCheckPath* dialog = RunCheck(*w);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Finding(*dialog, "Bit-exact"), "no");
    EXPECT_EQ(Finding(*dialog, "Channels"), "straight");
    EXPECT_EQ(Finding(*dialog, "Resampled").left(3), "no,");
    ASSERT_TRUE(w->pathCheckNote().held());
    EXPECT_NEAR(w->pathCheckNote().findings().gainDb[0], 0.0, 0.01);
    EXPECT_NEAR(w->pathCheckNote().findings().gainDb[1], 0.0, 0.01);
    EXPECT_EQ(w->pathCheckNote().Note(), "Sound-path check: " + w->pathCheckNote().verdict());
    EXPECT_NE(w->pathCheckNote().verdict().find("not bit-exact"), std::string::npos);

    // The spectrum window's readings carry the note.
    w->ShowSignalViewWindow();
    ASSERT_NE(w->signalViewWindow(), nullptr);
    auto* note = w->signalViewWindow()->findChild<QLabel*>("lblPathNote");
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isHidden());
    EXPECT_EQ(note->text().toStdString(), w->pathCheckNote().Note());
    const QString shot = QDir::temp().filePath("qm-frmSpectrum-note.png");
    ASSERT_TRUE(w->signalViewWindow()->grab().save(shot));
    std::printf("screenshot: %s\n", shot.toStdString().c_str());
    const QString check = QDir::temp().filePath("qm-frmCheckPath-default.png");
    ASSERT_TRUE(dialog->grab().save(check));
    w->close();
}

// On a 24-bit stream the table says how many of the bits the path carries: all of them through
// the perfect card; a path that drops the low 8 bits shows 16, and the verdict says what that
// means for the readings.
TEST_F(PathCheckWindowTest, OnA24BitStreamShowsTheBitsThePathCarries) {
    store.SaveSetting("SoundCard", "SampleFormat", "24");
    auto w = Open();
    card->SetModel(audio::ParseLoopbackModel("0,-400,-400,-400,0,0,0"));
    frmCheckPath* dialog = RunCheck(*w);
    ASSERT_NE(dialog, nullptr);
    auto* verdict = dialog->findChild<QLabel*>("lblVerdict");
    EXPECT_EQ(verdict->text(), "The path is bit-exact: readings measure the device alone.");
    EXPECT_EQ(Finding(*dialog, "Bits carried"), "all 24");

    // What a 16-bit sink gives back of the same sequence, analysed as a check does.
    const engine::PathSequence sequence(48000, SampleFormat::kInt24);
    constexpr std::int64_t kDelay = 14336;
    std::vector<double> captured(static_cast<std::size_t>(2 * (kDelay + sequence.frames() + 2048)), 0.0);
    for (std::int64_t n = 0; n < sequence.frames(); ++n) {
        for (int c = 0; c < 2; ++c) {
            captured[static_cast<std::size_t>(2 * (kDelay + n) + c)] = std::floor(sequence.Sample(n, c));
        }
    }
    const engine::PathFindings f =
        engine::AnalysePath(sequence, captured.data(), static_cast<std::int64_t>(captured.size() / 2));
    ASSERT_EQ(f.truncatedToBits, 16);
    dialog->ShowFindings(f, engine::PathVerdict(f, 0));
    EXPECT_EQ(Finding(*dialog, "Bits carried"), "16 of 24 (the low 8 bits are lost)");
    EXPECT_EQ(Finding(*dialog, "Bit-exact"), "no");
    EXPECT_TRUE(
        verdict->text().startsWith("The path carries only 16 of the stream's 24 bits: readings below "
                                   "the 16-bit floor (about -98 dB)"))
        << verdict->text().toStdString();
    const QString shot = QDir::temp().filePath("qm-frmCheckPath-truncated.png");
    ASSERT_TRUE(dialog->grab().save(shot));
    std::printf("screenshot: %s\n", shot.toStdString().c_str());
    w->close();
}

TEST_F(PathCheckWindowTest, ClosingTheMainWindowDuringACheckSavesTheMuteBoxAsTheUserLeftIt) {
    auto w = Open();
    w->findChild<QAction*>("mnuCheckPath")->trigger();
    auto* dialog = w->findChild<frmCheckPath*>();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->findChild<QPushButton*>("cmdRun"), Qt::LeftButton);
    card->Advance(4 * 2048);
    hub->DispatchPending();
    EXPECT_TRUE(w->meterPage().chkMuteOutputChecked()) << "muted while the check plays";
    w->close();
    EXPECT_EQ(test::Stored(store, "Signal Generator", "MuteMeter"), " 0") << "unchecked, as before the check";
    w.reset();  // the check window goes with the main window
}

TEST_F(PathCheckWindowTest, SaysSoWhenNothingComesBack) {
    auto w = Open();
    card->SetModel(audio::ParseLoopbackModel("-400,-400,-400,-400"));
    frmCheckPath* dialog = RunCheck(*w);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>("lblVerdict")->text().left(42),
              "Nothing of the played sequence came back: ");
    EXPECT_EQ(dialog->findChild<QTableWidget*>("tblFindings")->rowCount(), 0);
    EXPECT_TRUE(dialog->findChild<QPushButton*>("cmdRun")->isEnabled());
    w->close();
}

}  // namespace
}  // namespace qm::app
