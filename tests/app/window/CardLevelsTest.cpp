// The card's levels in the main window: the Setup menu's level dialog, the device dialog's
// unloading of it, and every way of closing giving the built-in card back the levels it had,
// on the mixer path (in-memory mixer of the built-in card) and on the endpoint path (the
// built libTarviVista.so on the built-in card's endpoints).

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "app/program/AppMessages.h"
#include "app/program/AudioPartsFactory.h"
#include "app/window/MainWindow.h"
#include "audio/LoopbackSoundSystem.h"
#include "audio/PulseSoundSystem.h"
#include "common/DeviceGuid.h"
#include "levels/frmSound.h"
#include "levels/frmSoundVista.h"
#include "mixer/AlsaMixer.h"
#include "settings/MemorySettingsStore.h"

namespace qm::app {
namespace {

class CardLevelsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::App();
        store.SaveSetting("SoundCard", "SampleRate", "0");
        store.SaveSetting("SoundCard", "Input", DeviceGuid(kLoopbackInputName));
        store.SaveSetting("SoundCard", "Output", DeviceGuid(kLoopbackOutputName));
        device = audio::LoopbackSoundCard::MixerDevice();
        master = device->Find("Playback", "Master", "Master Volume");
    }
    void TearDown() override { device->Write(master, {65535, 65535}); }

    std::unique_ptr<frmMain> Open(std::int32_t os) {
        MainWindowServices services;
        services.store = &store;
        services.messages = &messages;
        services.osMajorVersion = os;
        services.headless = true;
        services.endProcess = [this](int code) { endedWith = code; };
        services.makeAudio = [this](settings::SettingsStore& s, frmMain&) {
            AudioPartsRecipe recipe;
            recipe.system = makeSystem;
            recipe.wakeWindowThread = false;
            recipe.extraMixerDevices = {device};
            recipe.errorWindow = [](audio::SoundSystem&) {
                return std::make_unique<StderrFatalErrorWindow>();
            };
            recipe.errorFolder = errorFolder.path().toStdString();
            recipe.endpointLibrary =
                std::make_unique<audio::DlopenEndpointLibraryLoader>(TARVI_LIBRARY_FOLDER);
            return MakeAudioParts(s, std::move(recipe));
        };
        auto window = std::make_unique<frmMain>(services);
        EXPECT_TRUE(window->Form_Load());
        return window;
    }
    static QAction* Action(frmMain& w, const char* name) {
        auto* action = w.findChild<QAction*>(name);
        EXPECT_NE(action, nullptr) << name;
        return action;
    }
    std::int32_t Master() { return device->Read(master)[0]; }

    settings::MemorySettingsStore store;
    test::RecordingMessages messages;
    QTemporaryDir errorFolder;
    std::shared_ptr<mixer::MemoryMixerDevice> device;
    mixer::MixerIndexes master;
    int endedWith = -1;  // the exit code of an end of the process the window asked for
    // The sound system the window opens: the built-in card unless a test chooses another.
    std::function<std::unique_ptr<audio::SoundSystem>(audio::NotificationHub&)> makeSystem =
        [](audio::NotificationHub& hub) {
            return std::make_unique<audio::LoopbackSoundSystem>(hub, audio::LoopbackClock::kVirtual);
        };
};

TEST_F(CardLevelsTest, SetupMenuOpensTheLevelDialogOfTheSystemsPathNotModal) {
    for (const std::int32_t os : {5, 6}) {
        auto w = Open(os);
        auto* setup = w->findChild<QMenu*>("mnuSetup");
        ASSERT_NE(setup, nullptr);
        ASSERT_FALSE(setup->actions().isEmpty());
        EXPECT_EQ(setup->actions().front()->objectName(), "mnuSoundCard");
        EXPECT_EQ(setup->actions().front()->text(), "&Sound Card Levels...");
        Action(*w, "mnuSoundCard")->trigger();
        QWidget* dialog = w->audioParts()->levels->levelDialog();
        ASSERT_NE(dialog, nullptr) << os;
        EXPECT_EQ(dialog->objectName(), os < 6 ? "frmSound" : "frmSoundVista");
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(dialog->isModal());
        EXPECT_TRUE(w->audioParts()->levels->levelDialogOpen());
        Action(*w, "mnuSoundCard")->trigger();  // the same dialog again, not a second one
        EXPECT_EQ(w->audioParts()->levels->levelDialog(), dialog);
        EXPECT_EQ(
            w->findChildren<levels::frmSound*>().size() + w->findChildren<levels::frmSoundVista*>().size(),
            1u);

        // The device dialog unloads it before it opens.
        Action(*w, "mnuSelectCard")->trigger();
        EXPECT_EQ(w->audioParts()->levels->levelDialog(), nullptr);
        EXPECT_FALSE(w->audioParts()->levels->levelDialogOpen());
        w->close();
    }
}

TEST_F(CardLevelsTest, EveryWayOfClosingGivesTheCardItsLevelsBack) {
    const std::vector<std::function<void(frmMain&)>> closers = {
        [](frmMain& w) { w.close(); },
        [](frmMain& w) { w.findChild<QPushButton*>("cmdExit")->click(); },
        [](frmMain& w) { w.findChild<QAction*>("mnuExit")->trigger(); },
    };
    for (std::size_t i = 0; i < closers.size(); ++i) {
        store.SaveSetting("Settings", "OutSoundCard", "QMMIXER1|Playback/Master/Master Volume=32768,32768");
        auto w = Open(5);
        EXPECT_EQ(Master(), 32768) << i;  // the program's stored level
        Action(*w, "mnuSoundCard")->trigger();
        auto* dialog = qobject_cast<levels::frmSound*>(w->audioParts()->levels->levelDialog());
        ASSERT_NE(dialog, nullptr);
        dialog->MasterOut->setValue(-40);  // 40 × 655.35 = 26214
        EXPECT_EQ(Master(), 26214);
        closers[i](*w);
        EXPECT_TRUE(w->unloaded()) << i;
        EXPECT_EQ(Master(), 65535) << i;  // the system's level of the start-up
        EXPECT_NE(store.GetSetting("Settings", "OutSoundCard", "").find("Master Volume=26214,26214"),
                  std::string::npos)
            << i;
        EXPECT_EQ(store.GetSetting("Settings", "SoundCard", "").rfind("QMMIXER1|", 0), 0u) << i;
        EXPECT_NE(store.GetSetting("Windows", "frmSound Left", "-1"), "-1") << i;  // the dialog closed first
    }
}

TEST_F(CardLevelsTest, EndpointPathStoresItsTextAndClosesTheLibrary) {
    store.SaveSetting("Settings", "VistaSoundCard", "60,True,");
    auto w = Open(6);
    auto& library = dynamic_cast<audio::DlopenEndpointLibraryLoader&>(*w->audioParts()->endpointLibrary);
    ASSERT_NE(library.Handle(), nullptr) << library.LoadError();
    const levels::EndpointLevels levels(library.Handle());
    std::int32_t status = 0;
    EXPECT_EQ(levels.GetMasterVolume(status), 60);
    EXPECT_TRUE(levels.GetMasterMute(status));
    Action(*w, "mnuSoundCard")->trigger();
    auto* dialog = qobject_cast<levels::frmSoundVista*>(w->audioParts()->levels->levelDialog());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->sldMaster->value(), 60);
    dialog->sldMaster->setValue(40);
    w->close();
    EXPECT_EQ(store.GetSetting("Settings", "VistaSoundCard", "").rfind("40,True,", 0), 0u)
        << store.GetSetting("Settings", "VistaSoundCard", "");
    levels.GetMasterVolume(status);
    EXPECT_EQ(status, 3);  // CloseSoundCard ran
}

// The percent scale reads 48 back as 47: the program stores the 48 it set, run after run,
// while a level changed elsewhere meanwhile is stored as read.
TEST_F(CardLevelsTest, StoredEndpointLevelDoesNotDriftOverRuns) {
    store.SaveSetting("Settings", "VistaSoundCard", "48,False,");
    for (int run = 0; run < 3; ++run) {
        auto w = Open(6);
        auto& library = dynamic_cast<audio::DlopenEndpointLibraryLoader&>(*w->audioParts()->endpointLibrary);
        const levels::EndpointLevels levels(library.Handle());
        std::int32_t status = 0;
        EXPECT_EQ(levels.GetMasterVolume(status), 47) << run;  // 48 set, truncated on reading
        w->close();
        EXPECT_EQ(store.GetSetting("Settings", "VistaSoundCard", "").rfind("48,False,", 0), 0u)
            << run << ": " << store.GetSetting("Settings", "VistaSoundCard", "");
    }
    auto w = Open(6);
    auto& library = dynamic_cast<audio::DlopenEndpointLibraryLoader&>(*w->audioParts()->endpointLibrary);
    const levels::EndpointLevels elsewhere(library.Handle());  // another program's change
    std::int32_t status = 0;
    elsewhere.SetMasterVolume(30, status);
    const std::int32_t read = elsewhere.GetMasterVolume(status);
    w->close();
    EXPECT_EQ(store.GetSetting("Settings", "VistaSoundCard", "").rfind(std::to_string(read) + ",", 0), 0u)
        << store.GetSetting("Settings", "VistaSoundCard", "");
}

// A device change closes and reopens the library, which gives the system's levels back for a
// moment; the program's levels are applied again after it, and the exit stores them.
TEST_F(CardLevelsTest, DeviceChangeKeepsTheProgramsEndpointLevels) {
    store.SaveSetting("Settings", "VistaSoundCard", "48,True,");
    auto w = Open(6);
    auto& library = dynamic_cast<audio::DlopenEndpointLibraryLoader&>(*w->audioParts()->endpointLibrary);
    const levels::EndpointLevels levels(library.Handle());
    std::int32_t status = 0;
    ASSERT_EQ(levels.GetMasterVolume(status), 47);
    ASSERT_TRUE(w->streams()->ReStart());
    EXPECT_EQ(levels.GetMasterVolume(status), 47);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(levels.GetMasterMute(status));
    w->close();
    EXPECT_EQ(store.GetSetting("Settings", "VistaSoundCard", "").rfind("48,True,", 0), 0u)
        << store.GetSetting("Settings", "VistaSoundCard", "");
}

// "End Program" of the fatal sound-card error window goes through the normal shutdown before
// the process ends: the card's levels given back, the program's stored, the memory saved.
TEST_F(CardLevelsTest, EndProgramGivesTheLevelsBackBeforeTheProcessEnds) {
    store.SaveSetting("Settings", "OutSoundCard", "QMMIXER1|Playback/Master/Master Volume=32768,32768");
    store.SaveSetting("Windows", "LastTab", "");
    auto w = Open(5);
    ASSERT_EQ(Master(), 32768);
    w->EndAfterShutdown(0);
    EXPECT_EQ(endedWith, 0);
    EXPECT_TRUE(w->unloaded());
    EXPECT_EQ(Master(), 65535);  // the system's level of the start-up
    EXPECT_NE(store.GetSetting("Settings", "OutSoundCard", "").find("Master Volume=32768,32768"),
              std::string::npos);
    EXPECT_NE(store.GetSetting("Windows", "LastTab", ""), "");  // the generator's state saved

    store.SaveSetting("Settings", "VistaSoundCard", "48,False,");
    endedWith = -1;
    w = Open(6);
    auto& library = dynamic_cast<audio::DlopenEndpointLibraryLoader&>(*w->audioParts()->endpointLibrary);
    const levels::EndpointLevels levels(library.Handle());
    w->EndAfterShutdown(0);
    EXPECT_EQ(endedWith, 0);
    std::int32_t status = 0;
    levels.GetMasterVolume(status);
    EXPECT_EQ(status, 3);  // the library closed, its levels given back
    EXPECT_EQ(store.GetSetting("Settings", "VistaSoundCard", "").rfind("48,False,", 0), 0u);
}

// The test server's null sink and its monitor as the devices, on the endpoint path.
class CardLevelsOnServer : public CardLevelsTest {
  protected:
    void SetUp() override {
        CardLevelsTest::SetUp();
        const char* name = std::getenv("QM_TEST_SINK");
        if (name == nullptr) {
            GTEST_SKIP() << "needs the test script's sound server (QM_TEST_SINK)";
        }
        sink = name;
        store.SaveSetting("SoundCard", "Input", DeviceGuid(sink + ".monitor"));
        store.SaveSetting("SoundCard", "Output", DeviceGuid(sink));
        makeSystem = [](audio::NotificationHub& hub) {
            return std::make_unique<audio::PulseSoundSystem>(hub);
        };
    }
    void TearDown() override {
        if (!sink.empty()) {
            Pactl({"set-sink-volume", QString::fromStdString(sink), "100%"});
        }
        CardLevelsTest::TearDown();
    }
    static QString Pactl(const QStringList& args) {
        QProcess pactl;
        pactl.start("pactl", args);
        pactl.waitForFinished(10000);
        return QString::fromUtf8(pactl.readAllStandardOutput());
    }
    // The sink's first channel in dB, or +1000.
    double SinkDb() {
        const QString text = Pactl({"get-sink-volume", QString::fromStdString(sink)});
        const QRegularExpressionMatch m = QRegularExpression("(-?[\\d.]+|-inf) dB").match(text);
        return m.hasMatch() ? m.captured(1).toDouble() : 1000.0;
    }
    std::string sink;
};

// Each way out, from each of the sink's levels: the program's 80 % while it runs (and across
// a device change), the sink's own level to a hundredth of a decibel after, 80 stored.
TEST_F(CardLevelsOnServer, EveryWayOutGivesTheSinkItsLevelBack) {
    const double programDb = 20.0 * std::log10(0.8);
    const std::vector<std::pair<const char*, std::function<void(frmMain&)>>> ways = {
        {"close box", [](frmMain& w) { w.close(); }},
        {"Exit", [](frmMain& w) { w.findChild<QPushButton*>("cmdExit")->click(); }},
        {"End Program", [](frmMain& w) { w.EndAfterShutdown(0); }},
    };
    for (const int percent : {20, 25, 37, 60}) {
        for (const auto& [name, leave] : ways) {
            SCOPED_TRACE(std::to_string(percent) + " %, " + name);
            Pactl({"set-sink-volume", QString::fromStdString(sink), QString::number(percent) + "%"});
            const double before = SinkDb();
            store.SaveSetting("Settings", "VistaSoundCard", "80,False,");
            auto w = Open(6);
            EXPECT_NEAR(SinkDb(), programDb, 0.05);
            ASSERT_TRUE(w->streams()->ReStart());  // a device change: the program's level again
            EXPECT_NEAR(SinkDb(), programDb, 0.05);
            leave(*w);
            EXPECT_TRUE(w->unloaded());
            EXPECT_NEAR(SinkDb(), before, 0.01);
            EXPECT_EQ(store.GetSetting("Settings", "VistaSoundCard", "").rfind("80,False,", 0), 0u)
                << store.GetSetting("Settings", "VistaSoundCard", "");
        }
    }
}

}  // namespace
}  // namespace qm::app
