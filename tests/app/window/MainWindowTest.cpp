// The main window on the offscreen platform: the current signal's controls and the signal
// memory.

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

using test::Has;
using test::Stored;

// Works the generator's controls as a user would, through Type, Click and AddTones, and checks the
// widgets, the tone generator's state and the stored keys against each other. A signal comes
// either from the current controls, started by Command1, or from the selected entries of ToneList,
// filled by cmdGenAdd and started together by cmdStartMemory. Each start button also stops its
// signal, and while one kind plays the other's start button is disabled. List entries are kept in
// the store under numbered keys, from which a later window rebuilds the list. Without a stored
// rate the fixture's windows run at 32000 Hz, so tests needing higher frequencies store index 0,
// which is 48000.
TEST_F(MainWindowTest, CheckEntriesRefusesWhatCannotPlayAt48000Hz) {
    store.SaveSetting("SoundCard", "SampleRate", "0");
    auto w = Open();
    ASSERT_EQ(w->sampleRate(), 48000);
    struct Case {
        const char* start;
        const char* end;
        const char* sweep;
        const char* message;  // empty: accepted
    };
    // Both limits, 20 and 24000, are themselves accepted, and text that is no number gets the same
    // message as a number out of range. An end frequency of 5 is expected to pass while the sweep
    // time is 0 and to be refused once it is 100.
    const Case cases[] = {
        {"10", "0", "0", "Invalid Start Frequency\r\rValue has to be 20 to 24000"},
        {"abc", "0", "0", "Invalid Start Frequency\r\rValue has to be 20 to 24000"},
        {"20", "0", "0", ""},
        {"24000", "0", "0", ""},
        {"1000", "5", "0", ""},
        {"1000", "5", "100", "Invalid End Frequency\r\rValue has to be 20 to 24000"},
        {"1000", "24000", "10000", ""},
    };
    for (const Case& c : cases) {
        // The recorder is shared by all rows, so an earlier refusal would spoil the count of one.
        messages.shown.clear();
        // The sweep time goes in first because a nonzero one enables the end frequency box, which
        // the next line types into.
        Type(*w, "txtSweepTime", c.sweep);
        Type(*w, "txtGenEndFreq", c.end);
        Type(*w, "txtGenFreq", c.start);
        const bool ok = w->CheckEntries();
        EXPECT_EQ(ok, std::string(c.message).empty()) << c.start << " " << c.end << " " << c.sweep;
        if (!ok) {
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].text, c.message);
            EXPECT_EQ(messages.shown[0].icon, MessageIcon::kInformation);
            EXPECT_EQ(messages.shown[0].title, "Tarvi Digital Quillon Meter");
        }
    }
}

TEST_F(MainWindowTest, TypedValuesOutsideASliderAreLimitedAndShown) {
    store.SaveSetting("SoundCard", "SampleRate", "0");
    auto w = Open();
    // One above the slider's maximum of 24000 is pulled back to it, and the box is rewritten to
    // match. A start frequency that is too low is not raised this way but left for CheckEntries to
    // refuse, as the tests typing 10 show.
    Type(*w, "txtGenFreq", "24001");
    EXPECT_EQ(Get<QLineEdit>(*w, "txtGenFreq")->text(), "24000");
    EXPECT_EQ(Get<QSlider>(*w, "sldStartFreq")->value(), 24000);
    Type(*w, "txtSweepTime", "10001");
    EXPECT_EQ(Get<QLineEdit>(*w, "txtSweepTime")->text(), "10000");
    // The limited values are within range, so the check accepts them.
    EXPECT_TRUE(w->CheckEntries());

    // Text that is no number counts as 0, which for the sweep time means no sweep.
    Type(*w, "txtSweepTime", "x");
    EXPECT_EQ(Get<QLineEdit>(*w, "txtSweepTime")->text(), "0");
    EXPECT_EQ(Get<QSlider>(*w, "sldSweepTime")->value(), 0);
}

TEST_F(MainWindowTest, StartRefusedLeavesTheLampRed) {
    auto w = Open();
    // 10 is below the lowest start frequency of 20, so the click must end at the entry check: no
    // tone runs, and lamp and caption stay as they were.
    Type(*w, "txtGenFreq", "10");
    Click(*w, "Command1");
    EXPECT_EQ(Get<LampWidget>(*w, "picGenRunning")->color(), kRed);
    EXPECT_FALSE(w->toneGenerator().generatorRunning);
    EXPECT_EQ(Get<QPushButton>(*w, "Command1")->text(), "Start Current");
}

TEST_F(MainWindowTest, SweepTimeZeroDisablesEndFrequencyAndLoop) {
    auto w = Open();
    Type(*w, "txtSweepTime", "500");
    EXPECT_TRUE(Get<QSlider>(*w, "sldEndFreq")->isEnabled());
    EXPECT_TRUE(Get<QLineEdit>(*w, "txtGenEndFreq")->isEnabled());
    EXPECT_TRUE(Get<QCheckBox>(*w, "chkLoop")->isEnabled());
    Type(*w, "txtSweepTime", "0");
    EXPECT_FALSE(Get<QSlider>(*w, "sldEndFreq")->isEnabled());
    EXPECT_FALSE(Get<QLineEdit>(*w, "txtGenEndFreq")->isEnabled());
    EXPECT_FALSE(Get<QCheckBox>(*w, "chkLoop")->isEnabled());
    // A two-tone test started and stopped leaves the rule as it was, for either sweep time.
    for (const char* sweepTime : {"0", "500"}) {
        Type(*w, "txtSweepTime", sweepTime);
        // The same button starts the test and, two lines on, stops it. While it runs the end
        // frequency is disabled for either sweep time.
        Click(*w, "cmdStartImd");
        EXPECT_FALSE(Get<QSlider>(*w, "sldEndFreq")->isEnabled());
        Click(*w, "cmdStartImd");
        const bool sweeping = std::string(sweepTime) != "0";
        // Stopping must work the state out again from the sweep time: 500 enables the end
        // frequency, 0 leaves it disabled. Stopping memory signals behaves differently and enables
        // it even at 0.
        EXPECT_EQ(Get<QSlider>(*w, "sldEndFreq")->isEnabled(), sweeping) << sweepTime;
        EXPECT_EQ(Get<QLineEdit>(*w, "txtGenEndFreq")->isEnabled(), sweeping) << sweepTime;
    }
}

TEST_F(MainWindowTest, StartAndStopCurrentSignal) {
    auto w = Open();
    Type(*w, "txtGenFreq", "1000");
    Click(*w, "Command1");
    // A reference to the window's own generator, so the checks further down see its state after
    // each action without fetching it again.
    auto& g = w->toneGenerator();
    EXPECT_TRUE(g.generatorRunning);
    EXPECT_EQ(g.toneCount, 1);
    EXPECT_EQ(g.tones[0].frequency, 1000.0);
    EXPECT_FALSE(g.tones[0].sweeping);
    EXPECT_EQ(Get<LampWidget>(*w, "picGenRunning")->color(), kGreen);
    EXPECT_EQ(Get<QPushButton>(*w, "Command1")->text(), "Stop Current");
    for (const char* name : {"cmdGenAdd", "cmdRemove", "cmdStartMemory"}) {
        EXPECT_FALSE(Get<QPushButton>(*w, name)->isEnabled()) << name;
    }
    EXPECT_FALSE(Get<QListWidget>(*w, "ToneList")->isEnabled());

    // A playing fixed tone follows the start slider at once.
    Get<QSlider>(*w, "sldStartFreq")->triggerAction(QAbstractSlider::SliderPageStepAdd);
    // The slider's page step is 100, so 1000 becomes 1100 in the playing tone and in the text box
    // alike, without a restart.
    EXPECT_EQ(g.tones[0].frequency, 1100.0);
    EXPECT_EQ(Get<QLineEdit>(*w, "txtGenFreq")->text(), "1100");

    // Esc presses the cancel button, which stops the signal.
    w->show();
    // Esc is sent to the window and not to the button, so the window has to be active for its
    // cancel button to be pressed.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    QTest::keyClick(w.get(), Qt::Key_Escape);
    EXPECT_FALSE(g.generatorRunning);
    EXPECT_EQ(Get<QPushButton>(*w, "Command1")->text(), "Start Current");
    EXPECT_EQ(Get<LampWidget>(*w, "picGenRunning")->color(), kRed);
    EXPECT_TRUE(Get<QPushButton>(*w, "cmdGenAdd")->isEnabled());
    // Add comes back after the stop, but Remove needs a selected entry and the list is empty.
    EXPECT_FALSE(Get<QPushButton>(*w, "cmdRemove")->isEnabled());
}

TEST_F(MainWindowTest, SweepingStartRunsTheTimerAndStopEndsIt) {
    // At 32000 Hz the frequency sliders would end at 16000 and cut the 20000 typed below.
    store.SaveSetting("SoundCard", "SampleRate", "0");
    auto w = Open();
    // Typed before the end frequency, whose box takes input only with a nonzero sweep time.
    Type(*w, "txtSweepTime", "5000");
    Type(*w, "txtGenEndFreq", "20000");
    Type(*w, "txtGenFreq", "20");
    EXPECT_FALSE(w->HiTimer1().Enabled());
    Click(*w, "Command1");
    const auto& r = w->toneGenerator().tones[0];
    EXPECT_TRUE(r.sweeping);
    // The step is the range divided by the sweep time in milliseconds: (20000 - 20) / 5000 = 3.996
    // Hz per tick.
    EXPECT_DOUBLE_EQ(r.sweepStep, 3.996);
    EXPECT_TRUE(w->HiTimer1().Enabled());
    EXPECT_EQ(generator::SweptToneTimer::kIntervalMs, 1);
    // One tick per millisecond of output: 2048 frames at 48000 Hz are 42.67 ms, whose 42
    // ticks run before the next block.
    std::vector<double> right(2048, 0.0);
    // Blocks are requested by hand, so the sweep's progress can be checked by frames produced
    // instead of by waiting.
    std::vector<double> left(2048, 0.0);
    w->toneGenerator().AddGeneratorTones(right.data(), left.data(), 2048);
    // The first block plays at the start frequency throughout; its ticks show only once the second
    // is requested, giving 20 + 42 * 3.996 = 187.832 Hz.
    EXPECT_EQ(r.frequency, 20.0);
    w->toneGenerator().AddGeneratorTones(right.data(), left.data(), 2048);
    EXPECT_NEAR(r.frequency, 20.0 + 42 * 3.996, 1e-9);
    Click(*w, "Command1");
    EXPECT_FALSE(w->HiTimer1().Enabled());

    // A fixed tone leaves the timer off.
    Type(*w, "txtSweepTime", "0");
    Click(*w, "Command1");
    EXPECT_FALSE(w->HiTimer1().Enabled());
    Click(*w, "Command1");
}

TEST_F(MainWindowTest, LevelSliderShowsAndStoresTheLevel) {
    auto w = Open();
    EXPECT_EQ(Get<QLabel>(*w, "lblGenLevel")->text(), "-0.50 dB");
    auto* level = Get<QSlider>(*w, "sldLevel");
    level->setFocus();
    // The slider's lowest value is -7000 hundredths of a decibel. It must be in the store at once,
    // as the window has not been closed, and a negative number is written without the leading
    // blank.
    level->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(Get<QLabel>(*w, "lblGenLevel")->text(), "-70.00 dB");
    EXPECT_EQ(Stored(store, kGen, "Level"), "-7000");
}

TEST_F(MainWindowTest, EighthEntryDisablesAddUntilOneIsRemoved) {
    auto w = Open();
    // The memory holds eight entries: seven still leave room, the eighth fills it.
    AddTones(*w, 7);
    EXPECT_TRUE(Get<QPushButton>(*w, "cmdGenAdd")->isEnabled());
    AddTones(*w, 1);
    EXPECT_FALSE(Get<QPushButton>(*w, "cmdGenAdd")->isEnabled());
    EXPECT_EQ(Get<QPushButton>(*w, "cmdGenAdd")->text(), "&Add Signal");

    // Playing and stopping a current signal leaves it disabled while the list is full.
    Click(*w, "Command1");
    // The second click stops the signal. Stopping normally enables Add again, so it has to look at
    // the number of entries too.
    Click(*w, "Command1");
    EXPECT_FALSE(Get<QPushButton>(*w, "cmdGenAdd")->isEnabled());

    auto* list = Get<QListWidget>(*w, "ToneList");
    list->item(0)->setSelected(true);
    EXPECT_TRUE(Get<QPushButton>(*w, "cmdRemove")->isEnabled());
    Click(*w, "cmdRemove");
    EXPECT_EQ(list->count(), 7);
    EXPECT_TRUE(Get<QPushButton>(*w, "cmdGenAdd")->isEnabled());
    EXPECT_FALSE(Get<QPushButton>(*w, "cmdRemove")->isEnabled());
    // Removing leaves nothing selected, so Remove and Start Memory are disabled although seven
    // entries remain.
    EXPECT_FALSE(Get<QPushButton>(*w, "cmdStartMemory")->isEnabled());
}

TEST_F(MainWindowTest, RemovingEntriesOneAndThreeRenumbersTheKeys) {
    auto w = Open();
    AddTones(*w, 4);
    EXPECT_EQ(Stored(store, kGen, "NumberOfTones"), " 4");
    auto* list = Get<QListWidget>(*w, "ToneList");
    // List rows count from 0 and stored keys from 1, so rows 0 and 2 are entries one and three,
    // the tones of 100 and 300 Hz.
    list->item(0)->setSelected(true);
    list->item(2)->setSelected(true);
    Click(*w, "cmdRemove");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "200Hz / NA / Sine / NA / No Loop");
    EXPECT_EQ(list->item(1)->text(), "400Hz / NA / Sine / NA / No Loop");
    EXPECT_EQ(Stored(store, kGen, "NumberOfTones"), " 2");
    // The remaining 200 and 400 Hz entries move up to numbers 1 and 2, and the keys left over from
    // the longer list must go, not just be overwritten in part.
    EXPECT_EQ(Stored(store, kGen, "Memory Signal Start1"), " 200");
    EXPECT_EQ(Stored(store, kGen, "Memory Signal Start2"), " 400");
    EXPECT_FALSE(Has(store, kGen, "Memory Signal Start3"));
    EXPECT_FALSE(Has(store, kGen, "Memory Signal Start4"));
}

TEST_F(MainWindowTest, SelectedEntriesTwoAndFourPlayTogether) {
    auto w = Open();
    AddTones(*w, 4);
    auto* list = Get<QListWidget>(*w, "ToneList");
    list->item(1)->setSelected(true);
    list->item(3)->setSelected(true);
    auto* start = Get<QPushButton>(*w, "cmdStartMemory");
    // The caption takes the "(s)" with two entries selected.
    EXPECT_EQ(start->text(), "Start Memory(s)");
    Click(*w, "cmdStartMemory");
    const auto& g = w->toneGenerator();
    EXPECT_TRUE(g.generatorRunning);
    // The selected entries fill the generator's tones from the first place on, in list order,
    // whatever their rows were. The count is asserted before the tones are read.
    ASSERT_EQ(g.toneCount, 2);
    EXPECT_EQ(g.tones[0].frequency, 200.0);
    EXPECT_EQ(g.tones[1].frequency, 400.0);
    EXPECT_EQ(start->text(), "Stop Memory");
    EXPECT_EQ(Get<LampWidget>(*w, "picGenRunning")->color(), kGreen);
    for (const char* name : {"cmdGenAdd", "cmdRemove", "Command1"}) {
        EXPECT_FALSE(Get<QPushButton>(*w, name)->isEnabled()) << name;
    }
    EXPECT_FALSE(Get<QSlider>(*w, "sldStartFreq")->isEnabled());
    EXPECT_FALSE(Get<QLineEdit>(*w, "txtGenFreq")->isEnabled());
    // Signal type and level stay usable during memory play, unlike the start frequency.
    EXPECT_TRUE(Get<QComboBox>(*w, "cmbType")->isEnabled());
    EXPECT_TRUE(Get<QSlider>(*w, "sldLevel")->isEnabled());

    Click(*w, "cmdStartMemory");
    EXPECT_FALSE(g.generatorRunning);
    // After the stop the caption is without "(s)", even though Remove being enabled shows that
    // entries are still selected.
    EXPECT_EQ(start->text(), "Start Memory");
    EXPECT_TRUE(Get<QPushButton>(*w, "Command1")->isEnabled());
    EXPECT_TRUE(Get<QPushButton>(*w, "cmdRemove")->isEnabled());
    // The end frequency comes back even with sweep time 0.
    EXPECT_TRUE(Get<QSlider>(*w, "sldEndFreq")->isEnabled());
}

TEST_F(MainWindowTest, LoopingSawtoothSweepEntry) {
    store.SaveSetting("SoundCard", "SampleRate", "0");
    auto w = Open();
    Type(*w, "txtSweepTime", "5000");
    Type(*w, "txtGenEndFreq", "20000");
    Type(*w, "txtGenFreq", "20");
    Get<QComboBox>(*w, "cmbType")->setCurrentIndex(3);
    // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so the
    // signal is sent by hand as if Sawtooth had been picked.
    emit Get<QComboBox>(*w, "cmbType")->activated(3);
    Get<QCheckBox>(*w, "chkLoop")->click();
    Click(*w, "cmdGenAdd");
    auto* list = Get<QListWidget>(*w, "ToneList");
    ASSERT_EQ(list->count(), 1);
    // A sweeping entry has two blanks after its end frequency. The whole line is compared, so that
    // spacing counts.
    EXPECT_EQ(list->item(0)->text(), "20Hz / 20000Hz  / Sawtooth / 5000ms / Loop");
    // The same step as in the sweeping start test, (20000 - 20) / 5000. Numbers are stored with a
    // leading blank, the True values without one.
    EXPECT_EQ(Stored(store, kGen, "Memory Signal Loop Increment1"), " 3.996");
    EXPECT_EQ(Stored(store, kGen, "Memory Signal Type1"), " 3");
    EXPECT_EQ(Stored(store, kGen, "Memory Signal Loop1"), "True");
    EXPECT_EQ(Stored(store, kGen, "Memory Signal Sweep1"), "True");
    EXPECT_EQ(Stored(store, kGen, "ToneType"), "<none>");  // the rewrite drops it
}

TEST_F(MainWindowTest, LoopWithoutSweepIsStoredInTheEntry) {
    auto w = Open();
    // A click does nothing on a disabled box, so this relies on Loop being enabled at start-up
    // although no sweep time is set. Typing a sweep time of 0 first would disable it.
    Get<QCheckBox>(*w, "chkLoop")->click();
    Click(*w, "cmdGenAdd");
    EXPECT_EQ(Get<QListWidget>(*w, "ToneList")->item(0)->text(), "1000Hz / NA / Sine / NA / Loop");
}

TEST_F(MainWindowTest, RestartShowsTheSameListAndSelection) {
    // Copies of the texts, because the first window and its list are gone before the comparison.
    QStringList lines;
    {
        auto w = Open();
        AddTones(*w, 3);
        auto* list = Get<QListWidget>(*w, "ToneList");
        list->item(0)->setSelected(true);
        list->item(2)->setSelected(true);
        for (int i = 0; i < list->count(); ++i) {
            lines << list->item(i)->text();
        }
        w->close();
    }
    auto w = Open();
    auto* list = Get<QListWidget>(*w, "ToneList");
    ASSERT_EQ(list->count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list->item(i)->text(), lines[i]);
        // Rows 0 and 2 were selected before closing, so only row 1 may come back unselected.
        EXPECT_EQ(list->item(i)->isSelected(), i != 1) << i;
    }
    // Both buttons must follow the restored selection without the user touching the list.
    EXPECT_TRUE(Get<QPushButton>(*w, "cmdStartMemory")->isEnabled());
    EXPECT_TRUE(Get<QPushButton>(*w, "cmdRemove")->isEnabled());
}

TEST_F(MainWindowTest, RestartWithEightEntriesKeepsAddDisabled) {
    {
        auto w = Open();
        AddTones(*w, 8);
        w->close();
    }
    auto w = Open();
    EXPECT_EQ(Get<QListWidget>(*w, "ToneList")->count(), 8);
    // The limit of eight has to be applied when the list is loaded, not only when an entry is
    // added.
    EXPECT_FALSE(Get<QPushButton>(*w, "cmdGenAdd")->isEnabled());
    // Nothing was selected before closing, so there is nothing to start.
    EXPECT_FALSE(Get<QPushButton>(*w, "cmdStartMemory")->isEnabled());
}

}  // namespace
}  // namespace qm::app
