// The main window's life on the offscreen platform: start-up from a stored state, the ways of
// closing, the pages fitting their texts, and the window reopening where it was closed.

#include <gtest/gtest.h>
#include <map>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <memory>
#include <vector>

#include "MainWindowTest.h"
#include "TestSupport.h"
#include "app/controls/LampWidget.h"
#include "app/meter/MeterPage.h"
#include "app/window/HelpPages.h"
#include "app/window/HelpWindow.h"
#include "app/window/MainWindow.h"
#include "settings/MemorySettingsStore.h"

namespace qm::app {
namespace {

using settings::MemorySettingsStore;
using test::Stored;

// Checks a whole window's lifetime through what it reads from and leaves in a settings store. A
// test usually seeds the fixture's store, gets a loaded window from Open(), finds widgets by
// object name and compares them, the recorded messages or the stored keys. The store outlives the
// windows of one test, so whatever a closed window wrote is what the next one loads; a test that
// needs a clean start assigns a new MemorySettingsStore. Stored numbers may carry a leading blank,
// the form in which the window writes positive ones, and loading has to accept both forms.
TEST_F(MainWindowTest, StartUpFromAStoredState) {
    store.SaveSetting(kGen, "Current Signal Start", " 440");
    store.SaveSetting(kGen, "Current Signal End", " 880");
    store.SaveSetting(kGen, "Current Signal Sweep Time", " 2000");
    store.SaveSetting(kGen, "Current Signal Type", " 2");
    // Blanks on both sides must not keep the word from being read as true.
    store.SaveSetting(kGen, "Current Signal Loop", " True ");
    store.SaveSetting(kGen, "Level", "-1234");
    store.SaveSetting(kGen, "MuteMeter", " 0");
    store.SaveSetting("Settings", "Auto", "0");
    store.SaveSetting("Windows", "LastTab", "1");
    auto w = Open();
    EXPECT_EQ(Get<QLineEdit>(*w, "txtGenFreq")->text(), "440");
    EXPECT_EQ(Get<QLineEdit>(*w, "txtGenEndFreq")->text(), "880");
    EXPECT_EQ(Get<QLineEdit>(*w, "txtSweepTime")->text(), "2000");
    EXPECT_EQ(Get<QComboBox>(*w, "cmbType")->currentText(), "Triangle");
    EXPECT_TRUE(Get<QCheckBox>(*w, "chkLoop")->isChecked());
    // The slider counts hundredths of a decibel, so -1234 is shown as -12.34 dB.
    EXPECT_EQ(Get<QSlider>(*w, "sldLevel")->value(), -1234);
    EXPECT_EQ(Get<QLabel>(*w, "lblGenLevel")->text(), "-12.34 dB");
    EXPECT_FALSE(Get<QCheckBox>(*w, "chkMuteOutput")->isChecked());
    EXPECT_FALSE(Get<QCheckBox>(*w, "chkAuto")->isChecked());
    EXPECT_EQ(w->TabStrip1()->currentIndex(), 1);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(w->windowTitle(), "Tarvi Digital Quillon Meter & Function Generator");
}

// No rate is stored here, so the system version decides. Both windows load the same store, so the
// second check also needs the first window to leave no rate behind that would win over the
// version.
TEST_F(MainWindowTest, FirstStartRateDependsOnTheSystemVersion) {
    {
        auto w = Open(6);
        EXPECT_EQ(w->sampleRate(), 32000);
        // The frequency sliders end at half the sampling rate: 32000 / 2 = 16000, and 44100 / 2 =
        // 22050 below.
        EXPECT_EQ(Get<QSlider>(*w, "sldStartFreq")->maximum(), 16000);
    }
    auto w = Open(5);
    EXPECT_EQ(w->sampleRate(), 44100);
    EXPECT_EQ(Get<QSlider>(*w, "sldStartFreq")->maximum(), 22050);
    EXPECT_EQ(Get<QSlider>(*w, "sldEndFreq")->maximum(), 22050);
}

TEST_F(MainWindowTest, BadStoredRateResetsTo22050Once) {
    // Indices 7 to 10 are the faster rates; 11 is the first beyond the table.
    store.SaveSetting("SoundCard", "SampleRate", "11");
    // There are two tabs, 0 and 1. An index of 7 has to fall back to the first one silently, since
    // the single message expected below is about the rate.
    store.SaveSetting("Windows", "LastTab", "7");
    auto w = Open();
    EXPECT_EQ(w->sampleRate(), 22050);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Invalid Sampling Rate. Resetting to 22050.");
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::kInformation);
    // The reset is written back as index 3, which stands for 22050, so the bad index is no longer
    // there for the next start.
    EXPECT_EQ(Stored(store, "SoundCard", "SampleRate"), "3");
    EXPECT_EQ(w->TabStrip1()->currentIndex(), 0);
}

// A stored index of the faster rates is a rate, not a fault.
TEST_F(MainWindowTest, StoredFasterRateIsTaken) {
    // Only the first element names std::pair: the loop deduces the list's type from it, and the
    // bare braces convert to that type. The pair holds the index as a const char*, so "10" fits
    // beside the shorter strings.
    for (const auto& [index, rate] : {std::pair{"7", 88200}, {"8", 96000}, {"9", 176400}, {"10", 192000}}) {
        store.SaveSetting("SoundCard", "SampleRate", index);
        auto w = Open();
        EXPECT_EQ(w->sampleRate(), rate);
        EXPECT_TRUE(messages.shown.empty());
    }
}

TEST_F(MainWindowTest, EveryWayOfClosingRunsTheShutdown) {
    // Closing the window, the Exit button and the Exit menu entry must all end in the same saved
    // state.
    const std::vector<std::function<void(frmMain&)>> closers = {
        [](frmMain& w) { w.close(); },
        [](frmMain& w) { Click(w, "cmdExit"); },
        [](frmMain& w) { w.findChild<QAction*>("mnuExit")->trigger(); },
    };
    for (std::size_t i = 0; i < closers.size(); ++i) {
        // Emptied for each closer, so that values saved by the one before can't pass for this
        // one's. The previous window is already destroyed at this point.
        store = MemorySettingsStore();
        auto w = Open();
        w->show();
        // Tab, mute box and frequency are set by hand here so that the keys checked after closing
        // show this run's values.
        w->TabStrip1()->setCurrentIndex(1);
        Get<QCheckBox>(*w, "chkMuteOutput")->setChecked(false);
        Type(*w, "txtGenFreq", "1234");
        closers[i](*w);
        EXPECT_TRUE(w->unloaded()) << i;
        EXPECT_FALSE(w->isVisible()) << i;
        EXPECT_EQ(Stored(store, "Windows", "LastTab"), " 1") << i;
        EXPECT_EQ(Stored(store, kGen, "Current Signal Start"), " 1234") << i;
        EXPECT_EQ(Stored(store, kGen, "MuteMeter"), " 0") << i;
    }
}

TEST_F(MainWindowTest, SecondInstanceEndsWithoutTouchingTheSettings) {
    // Built by hand because Open() supplies a store directly and expects Form_Load to succeed.
    MainWindowServices services;
    services.messages = &messages;
    services.acquireInstance = [] { return false; };
    bool opened = false;
    // Reaching this would set the flag, so the test fails if the store is opened although the
    // instance was refused. The local flag hides the fixture's list of the same name.
    services.openStore = [&]() -> settings::SettingsStore* {
        opened = true;
        return &store;
    };
    frmMain w(services);
    EXPECT_FALSE(w.Form_Load());
    EXPECT_FALSE(opened);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Another instance of Tarvi Quillon Meter is running");
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::kCritical);
}

// Every label, button and box of both pages gets at least the room its text needs, at the
// natural font size and at 1.5 times it, stopped and running. QM_SCREENSHOT_DIR, when set,
// receives the pictures.
TEST_F(MainWindowTest, PagesFitTheirTextsAtNaturalAndLargeFonts) {
    // The application font is shared by the whole process, so it is kept here and put back at the
    // end for the tests that follow.
    const QFont natural = QApplication::font();
    for (const double scale : {1.0, 1.5}) {
        QFont font = natural;
        font.setPointSizeF(natural.pointSizeF() * scale);
        QApplication::setFont(font);
        // Without a fresh store the second scale would load the three tones saved during the first
        // and add three more.
        store = MemorySettingsStore();
        store.SaveSetting("SoundCard", "SampleRate", "0");
        auto w = Open();
        AddTones(*w, 3);
        w->SetDeviceLabels("Built-in Loopback Card Input", "Built-in Loopback Card Output", "48000");
        w->show();
        for (const bool running : {false, true}) {
            if (running) {
                // The signal is started on the second pass only, and the labels then get long
                // readings, so both states are measured in one window.
                Click(*w, "Command1");
                w->meterPage().SetLbltestCaption(0, "12.3457");
                w->meterPage().SetLblDbCaption(7, "-105.20");
                w->meterPage().SetLblThdCaption("12.3457");
                w->meterPage().SetLblLevelCaption("Ovr");
                w->meterPage().SetLblDACLevelCaption("Muted");
                w->meterPage().SetPicLockedColor(kGreen);
                w->RefreshDisplay();
            }
            for (int tab = 0; tab < 2; ++tab) {
                w->TabStrip1()->setCurrentIndex(tab);
                // Lets the page just brought to the front be laid out before its children are
                // measured.
                QApplication::processEvents();
                QWidget* page = w->TabStrip1()->currentWidget();
                for (QWidget* child : page->findChildren<QWidget*>()) {
                    // Hidden children are skipped, as their size need not be settled.
                    if (!child->isVisible()) {
                        continue;
                    }
                    // A widget without a minimum hint reports an invalid size of -1 by -1, which
                    // passes.
                    const QSize need = child->minimumSizeHint();
                    EXPECT_GE(child->width(), need.width())
                        << child->objectName().toStdString() << " scale " << scale << " tab " << tab;
                    EXPECT_GE(child->height(), need.height())
                        << child->objectName().toStdString() << " scale " << scale << " tab " << tab;
                }
                const QByteArray dir = qgetenv("QM_SCREENSHOT_DIR");
                if (!dir.isEmpty()) {
                    // One picture per scale, state and tab, for instance
                    // main-tab1-running-x1.5.png.
                    w->grab().save(QString("%1/main-tab%2-%3-x%4.png")
                                       .arg(QString::fromUtf8(dir))
                                       .arg(tab)
                                       .arg(running ? "running" : "stopped")
                                       .arg(scale));
                }
            }
        }
        w->close();
    }
    QApplication::setFont(natural);
}

TEST_F(MainWindowTest, WindowReopensWhereItWasClosed) {
    QPoint closedAt;
    {
        auto w = Open();
        w->show();
        w->move(w->screen()->availableGeometry().topLeft() + QPoint(40, 30));
        QApplication::processEvents();
        // Read back after the events have run, so the comparison uses where the window really
        // stood and not where it was asked to go.
        closedAt = w->pos();
        w->close();
    }
    EXPECT_NE(Stored(store, "Windows", "frmMain Left"), "<none>");
    EXPECT_NE(Stored(store, "Windows", "frmMain Top"), "<none>");
    auto w = Open();
    // The second window is never shown, so its position must already be set when Form_Load
    // returns. One pixel of slack allows for rounding.
    EXPECT_NEAR(w->pos().x(), closedAt.x(), 1);
    EXPECT_NEAR(w->pos().y(), closedAt.y(), 1);
}

}  // namespace
}  // namespace qm::app
