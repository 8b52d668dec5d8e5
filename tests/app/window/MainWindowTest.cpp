// The main window on the offscreen platform: the current signal's controls, the signal
// memory, start-up from a stored state, the ways of closing, the menus and the tab rule.

#include <gtest/gtest.h>
#include <map>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <memory>
#include <vector>

#include "TestSupport.h"
#include "app/controls/LampWidget.h"
#include "app/meter/MeterPage.h"
#include "app/window/MainWindow.h"
#include "settings/MemorySettingsStore.h"

namespace qm::app {
namespace {

using settings::MemorySettingsStore;
using test::Has;
using test::RecordingMessages;
using test::Stored;

constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kRed = 0xFF0000;
const std::string kGen = "Signal Generator";

class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override { test::App(); }

    // A window loaded from `store` as the program loads it.
    std::unique_ptr<frmMain> Open(int osMajor = 6) {
        MainWindowServices services;
        services.store = &store;
        services.messages = &messages;
        services.osMajorVersion = osMajor;
        services.openUrl = [this](const QString& url) {
            opened.push_back(url);
            return true;
        };
        services.startProgram = [this](const QString& program, const QStringList& args) {
            started.push_back(QStringList{program} + args);
            return true;
        };
        auto window = std::make_unique<frmMain>(services);
        EXPECT_TRUE(window->Form_Load());
        return window;
    }

    template <typename T>
    static T* Get(frmMain& w, const char* name) {
        T* child = w.findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    static void Type(frmMain& w, const char* box, const QString& text) {
        auto* edit = Get<QLineEdit>(w, box);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        emit edit->editingFinished();
    }

    static void Click(frmMain& w, const char* button) {
        QTest::mouseClick(Get<QPushButton>(w, button), Qt::LeftButton);
    }

    // Fills the memory with fixed tones of 100, 200, ... Hz.
    static void AddTones(frmMain& w, int count) {
        for (int i = 1; i <= count; ++i) {
            Type(w, "txtGenFreq", QString::number(100 * i));
            Click(w, "cmdGenAdd");
        }
    }

    MemorySettingsStore store;
    RecordingMessages messages;
    std::vector<QString> opened;
    std::vector<QStringList> started;
};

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
        messages.shown.clear();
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
    Type(*w, "txtGenFreq", "24001");
    EXPECT_EQ(Get<QLineEdit>(*w, "txtGenFreq")->text(), "24000");
    EXPECT_EQ(Get<QSlider>(*w, "sldStartFreq")->value(), 24000);
    Type(*w, "txtSweepTime", "10001");
    EXPECT_EQ(Get<QLineEdit>(*w, "txtSweepTime")->text(), "10000");
    EXPECT_TRUE(w->CheckEntries());

    Type(*w, "txtSweepTime", "x");
    EXPECT_EQ(Get<QLineEdit>(*w, "txtSweepTime")->text(), "0");
    EXPECT_EQ(Get<QSlider>(*w, "sldSweepTime")->value(), 0);
}

TEST_F(MainWindowTest, StartRefusedLeavesTheLampRed) {
    auto w = Open();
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
}

TEST_F(MainWindowTest, StartAndStopCurrentSignal) {
    auto w = Open();
    Type(*w, "txtGenFreq", "1000");
    Click(*w, "Command1");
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
    EXPECT_EQ(g.tones[0].frequency, 1100.0);
    EXPECT_EQ(Get<QLineEdit>(*w, "txtGenFreq")->text(), "1100");

    // Esc presses the cancel button, which stops the signal.
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    QTest::keyClick(w.get(), Qt::Key_Escape);
    EXPECT_FALSE(g.generatorRunning);
    EXPECT_EQ(Get<QPushButton>(*w, "Command1")->text(), "Start Current");
    EXPECT_EQ(Get<LampWidget>(*w, "picGenRunning")->color(), kRed);
    EXPECT_TRUE(Get<QPushButton>(*w, "cmdGenAdd")->isEnabled());
    EXPECT_FALSE(Get<QPushButton>(*w, "cmdRemove")->isEnabled());
}

TEST_F(MainWindowTest, SweepingStartRunsTheTimerAndStopEndsIt) {
    store.SaveSetting("SoundCard", "SampleRate", "0");
    auto w = Open();
    Type(*w, "txtSweepTime", "5000");
    Type(*w, "txtGenEndFreq", "20000");
    Type(*w, "txtGenFreq", "20");
    EXPECT_FALSE(w->HiTimer1().Enabled());
    Click(*w, "Command1");
    const auto& r = w->toneGenerator().tones[0];
    EXPECT_TRUE(r.sweeping);
    EXPECT_DOUBLE_EQ(r.sweepStep, 3.996);
    EXPECT_TRUE(w->HiTimer1().Enabled());
    EXPECT_EQ(generator::SweptToneTimer::kIntervalMs, 1);
    // One tick per millisecond of output: 2048 frames at 48000 Hz are 42.67 ms, whose 42
    // ticks run before the next block.
    std::vector<double> right(2048, 0.0);
    std::vector<double> left(2048, 0.0);
    w->toneGenerator().AddGeneratorTones(right.data(), left.data(), 2048);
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
    level->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(Get<QLabel>(*w, "lblGenLevel")->text(), "-70.00 dB");
    EXPECT_EQ(Stored(store, kGen, "Level"), "-7000");
}

TEST_F(MainWindowTest, EighthEntryDisablesAddUntilOneIsRemoved) {
    auto w = Open();
    AddTones(*w, 7);
    EXPECT_TRUE(Get<QPushButton>(*w, "cmdGenAdd")->isEnabled());
    AddTones(*w, 1);
    EXPECT_FALSE(Get<QPushButton>(*w, "cmdGenAdd")->isEnabled());
    EXPECT_EQ(Get<QPushButton>(*w, "cmdGenAdd")->text(), "&Add Signal");

    // Playing and stopping a current signal leaves it disabled while the list is full.
    Click(*w, "Command1");
    Click(*w, "Command1");
    EXPECT_FALSE(Get<QPushButton>(*w, "cmdGenAdd")->isEnabled());

    auto* list = Get<QListWidget>(*w, "ToneList");
    list->item(0)->setSelected(true);
    EXPECT_TRUE(Get<QPushButton>(*w, "cmdRemove")->isEnabled());
    Click(*w, "cmdRemove");
    EXPECT_EQ(list->count(), 7);
    EXPECT_TRUE(Get<QPushButton>(*w, "cmdGenAdd")->isEnabled());
    EXPECT_FALSE(Get<QPushButton>(*w, "cmdRemove")->isEnabled());
    EXPECT_FALSE(Get<QPushButton>(*w, "cmdStartMemory")->isEnabled());
}

TEST_F(MainWindowTest, RemovingEntriesOneAndThreeRenumbersTheKeys) {
    auto w = Open();
    AddTones(*w, 4);
    EXPECT_EQ(Stored(store, kGen, "NumberOfTones"), " 4");
    auto* list = Get<QListWidget>(*w, "ToneList");
    list->item(0)->setSelected(true);
    list->item(2)->setSelected(true);
    Click(*w, "cmdRemove");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "200Hz / NA / Sine / NA / No Loop");
    EXPECT_EQ(list->item(1)->text(), "400Hz / NA / Sine / NA / No Loop");
    EXPECT_EQ(Stored(store, kGen, "NumberOfTones"), " 2");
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
    EXPECT_EQ(start->text(), "Start Memory(s)");
    Click(*w, "cmdStartMemory");
    const auto& g = w->toneGenerator();
    EXPECT_TRUE(g.generatorRunning);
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
    EXPECT_TRUE(Get<QComboBox>(*w, "cmbType")->isEnabled());
    EXPECT_TRUE(Get<QSlider>(*w, "sldLevel")->isEnabled());

    Click(*w, "cmdStartMemory");
    EXPECT_FALSE(g.generatorRunning);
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
    emit Get<QComboBox>(*w, "cmbType")->activated(3);
    Get<QCheckBox>(*w, "chkLoop")->click();
    Click(*w, "cmdGenAdd");
    auto* list = Get<QListWidget>(*w, "ToneList");
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), "20Hz / 20000Hz  / Sawtooth / 5000ms / Loop");
    EXPECT_EQ(Stored(store, kGen, "Memory Signal Loop Increment1"), " 3.996");
    EXPECT_EQ(Stored(store, kGen, "Memory Signal Type1"), " 3");
    EXPECT_EQ(Stored(store, kGen, "Memory Signal Loop1"), "True");
    EXPECT_EQ(Stored(store, kGen, "Memory Signal Sweep1"), "True");
    EXPECT_EQ(Stored(store, kGen, "ToneType"), "<none>");  // the rewrite drops it
}

TEST_F(MainWindowTest, LoopWithoutSweepIsStoredInTheEntry) {
    auto w = Open();
    Get<QCheckBox>(*w, "chkLoop")->click();
    Click(*w, "cmdGenAdd");
    EXPECT_EQ(Get<QListWidget>(*w, "ToneList")->item(0)->text(), "1000Hz / NA / Sine / NA / Loop");
}

TEST_F(MainWindowTest, RestartShowsTheSameListAndSelection) {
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
        EXPECT_EQ(list->item(i)->isSelected(), i != 1) << i;
    }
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
    EXPECT_FALSE(Get<QPushButton>(*w, "cmdGenAdd")->isEnabled());
    EXPECT_FALSE(Get<QPushButton>(*w, "cmdStartMemory")->isEnabled());
}

TEST_F(MainWindowTest, StartUpFromAStoredState) {
    store.SaveSetting(kGen, "Current Signal Start", " 440");
    store.SaveSetting(kGen, "Current Signal End", " 880");
    store.SaveSetting(kGen, "Current Signal Sweep Time", " 2000");
    store.SaveSetting(kGen, "Current Signal Type", " 2");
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
    EXPECT_EQ(Get<QSlider>(*w, "sldLevel")->value(), -1234);
    EXPECT_EQ(Get<QLabel>(*w, "lblGenLevel")->text(), "-12.34 dB");
    EXPECT_FALSE(Get<QCheckBox>(*w, "chkMuteOutput")->isChecked());
    EXPECT_FALSE(Get<QCheckBox>(*w, "chkAuto")->isChecked());
    EXPECT_EQ(w->TabStrip1()->currentIndex(), 1);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(w->windowTitle(), "Tarvi Digital Quillon Meter & Function Generator");
}

TEST_F(MainWindowTest, FirstStartRateDependsOnTheSystemVersion) {
    {
        auto w = Open(6);
        EXPECT_EQ(w->sampleRate(), 32000);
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
    store.SaveSetting("Windows", "LastTab", "7");
    auto w = Open();
    EXPECT_EQ(w->sampleRate(), 22050);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Invalid Sampling Rate. Resetting to 22050.");
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::kInformation);
    EXPECT_EQ(Stored(store, "SoundCard", "SampleRate"), "3");
    EXPECT_EQ(w->TabStrip1()->currentIndex(), 0);
}

// A stored index of the faster rates is a rate, not a fault.
TEST_F(MainWindowTest, StoredFasterRateIsTaken) {
    for (const auto& [index, rate] : {std::pair{"7", 88200}, {"8", 96000}, {"9", 176400}, {"10", 192000}}) {
        store.SaveSetting("SoundCard", "SampleRate", index);
        auto w = Open();
        EXPECT_EQ(w->sampleRate(), rate);
        EXPECT_TRUE(messages.shown.empty());
    }
}

TEST_F(MainWindowTest, EveryWayOfClosingRunsTheShutdown) {
    const std::vector<std::function<void(frmMain&)>> closers = {
        [](frmMain& w) { w.close(); },
        [](frmMain& w) { Click(w, "cmdExit"); },
        [](frmMain& w) { w.findChild<QAction*>("mnuExit")->trigger(); },
    };
    for (std::size_t i = 0; i < closers.size(); ++i) {
        store = MemorySettingsStore();
        auto w = Open();
        w->show();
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
    MainWindowServices services;
    services.messages = &messages;
    services.acquireInstance = [] { return false; };
    bool opened = false;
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

TEST_F(MainWindowTest, PrintFollowsTheMeterTab) {
    auto w = Open();
    auto* print = w->findChild<QAction*>("mnuPrint");
    ASSERT_NE(print, nullptr);
    EXPECT_FALSE(print->isEnabled());  // nothing to print with yet
    int printed = 0;
    w->SetPrintHandler([&] { ++printed; });
    EXPECT_TRUE(print->isEnabled());
    w->TabStrip1()->setCurrentIndex(1);
    EXPECT_FALSE(print->isEnabled());
    w->TabStrip1()->setCurrentIndex(0);
    EXPECT_TRUE(print->isEnabled());
    print->trigger();
    EXPECT_EQ(printed, 1);
}

TEST_F(MainWindowTest, InternetQuestionsAnsweredNoOpenNothing) {
    auto w = Open();
    for (const char* item : {"mnuCheckVersion", "mnuemail"}) {
        messages.shown.clear();
        messages.answers = {MessageAnswer::kNo};
        w->findChild<QAction*>(item)->trigger();
        ASSERT_EQ(messages.shown.size(), 1u) << item;
        EXPECT_EQ(messages.shown[0].buttons, MessageButtons::kYesNo);
        EXPECT_TRUE(opened.empty());
    }
    EXPECT_EQ(messages.shown[0].text, "You must be connected to the Internet to continue.\r\rContinue ?");
}

TEST_F(MainWindowTest, SelectSoundCardsShowsStopped) {
    auto w = Open();
    w->findChild<QAction*>("mnuSelectCard")->trigger();
    for (const char* name : {"lblInput", "lblOutput", "lblSampleRate"}) {
        EXPECT_EQ(Get<QLabel>(*w, name)->text(), "Stopped") << name;
    }
}

TEST_F(MainWindowTest, NoTwoEntriesOfAMenuShareAMnemonic) {
    auto w = Open();
    const QList<QMenu*> menus = w->findChildren<QMenu*>();
    ASSERT_FALSE(menus.isEmpty());
    for (const QMenu* menu : menus) {
        std::map<QChar, QString> taken;
        for (const QAction* action : menu->actions()) {
            const QString text = QString(action->text()).replace("&&", "");
            const qsizetype amp = text.indexOf('&');
            if (amp < 0 || amp + 1 >= text.size()) {
                continue;
            }
            const QChar key = text.at(amp + 1).toLower();
            EXPECT_TRUE(taken.emplace(key, text).second)
                << menu->title().toStdString() << ": \"" << text.toStdString() << "\" and \""
                << taken[key].toStdString() << "\" share " << QString(key).toStdString();
        }
    }
}

TEST_F(MainWindowTest, SystemMixerStartsWithAnArgumentList) {
    auto w = Open(6);
    w->findChild<QAction*>("mnuPlayControl")->trigger();
    w->findChild<QAction*>("mnuInputControl")->trigger();
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0], (QStringList{"pavucontrol", "--tab=3"}));
    EXPECT_EQ(started[1], (QStringList{"pavucontrol", "--tab=4"}));
}

TEST_F(MainWindowTest, HelpContentsOpensTheIndexPage) {
    auto w = Open();
    w->findChild<QAction*>("mnuHelpContents")->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].startsWith("file://"));
    EXPECT_TRUE(opened[0].endsWith("/help/index.html"));
}

}  // namespace
}  // namespace qm::app

namespace qm::app {
namespace {

// Every label, button and box of both pages gets at least the room its text needs, at the
// natural font size and at 1.5 times it, stopped and running. QM_SCREENSHOT_DIR, when set,
// receives the pictures.
TEST_F(MainWindowTest, PagesFitTheirTextsAtNaturalAndLargeFonts) {
    const QFont natural = QApplication::font();
    for (const double scale : {1.0, 1.5}) {
        QFont font = natural;
        font.setPointSizeF(natural.pointSizeF() * scale);
        QApplication::setFont(font);
        store = MemorySettingsStore();
        store.SaveSetting("SoundCard", "SampleRate", "0");
        auto w = Open();
        AddTones(*w, 3);
        w->SetDeviceLabels("Built-in Loopback Card Input", "Built-in Loopback Card Output", "48000");
        w->show();
        for (const bool running : {false, true}) {
            if (running) {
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
                QApplication::processEvents();
                QWidget* page = w->TabStrip1()->currentWidget();
                for (QWidget* child : page->findChildren<QWidget*>()) {
                    if (!child->isVisible()) {
                        continue;
                    }
                    const QSize need = child->minimumSizeHint();
                    EXPECT_GE(child->width(), need.width())
                        << child->objectName().toStdString() << " scale " << scale << " tab " << tab;
                    EXPECT_GE(child->height(), need.height())
                        << child->objectName().toStdString() << " scale " << scale << " tab " << tab;
                }
                const QByteArray dir = qgetenv("QM_SCREENSHOT_DIR");
                if (!dir.isEmpty()) {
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

}  // namespace
}  // namespace qm::app

namespace qm::app {
namespace {

TEST_F(MainWindowTest, WindowReopensWhereItWasClosed) {
    QPoint closedAt;
    {
        auto w = Open();
        w->show();
        w->move(w->screen()->availableGeometry().topLeft() + QPoint(40, 30));
        QApplication::processEvents();
        closedAt = w->pos();
        w->close();
    }
    EXPECT_NE(Stored(store, "Windows", "frmMain Left"), "<none>");
    EXPECT_NE(Stored(store, "Windows", "frmMain Top"), "<none>");
    auto w = Open();
    EXPECT_NEAR(w->pos().x(), closedAt.x(), 1);
    EXPECT_NEAR(w->pos().y(), closedAt.y(), 1);
}

}  // namespace
}  // namespace qm::app
