#pragma once
// A fixture for the tests of the program's main window with its sound devices: the built-in
// loopback card on a virtual clock at 48000 Hz, the card's input and output chosen, driven
// block by block by the test.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>

#include "TestSupport.h"
#include "app/pathcheck/PathCheckWindow.h"
#include "app/program/AppMessages.h"
#include "app/program/AudioPartsFactory.h"
#include "app/window/MainWindow.h"
#include "audio/LoopbackSoundSystem.h"
#include "common/DeviceGuid.h"
#include "errorlog/ErrorLog.h"
#include "mixer/AlsaMixer.h"
#include "settings/MemorySettingsStore.h"

namespace qm::app::test {

class CardWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        App();
        store.SaveSetting("SoundCard", "SampleRate", "0");  // 48000 Hz
        store.SaveSetting("SoundCard", "Input", DeviceGuid(kLoopbackInputName));
        store.SaveSetting("SoundCard", "Output", DeviceGuid(kLoopbackOutputName));
    }

    // A window loaded as the program loads it, headless, on the card with `model` as its
    // device under test; a fatal end of the process is recorded in endedWith.
    std::unique_ptr<frmMain> Open(const audio::LoopbackModel& model = {}) {
        MainWindowServices services;
        services.store = &store;
        services.messages = &messages;
        services.osMajorVersion = 6;
        services.headless = true;
        services.showCheckPathWindow = ShowCheckPathWindow;
        services.endProcess = [this](int code) { endedWith = code; };
        services.storeSweep = storeSweep;
        services.makeAudio = [this, model](settings::SettingsStore& s, frmMain&) {
            AudioPartsRecipe recipe;
            recipe.system = [this, model](audio::NotificationHub& h) {
                auto system =
                    std::make_unique<audio::LoopbackSoundSystem>(h, audio::LoopbackClock::kVirtual, model);
                card = &system->Card();
                hub = &h;
                return system;
            };
            recipe.wakeWindowThread = false;  // Run() delivers the notifications
            recipe.errorWindow = [](audio::SoundSystem&) {
                return std::make_unique<StderrFatalErrorWindow>();
            };
            recipe.errorFolder = errorFolder.path().toStdString();
            recipe.endpointLibrary = std::make_unique<NoEndpointLibrary>();
            return MakeAudioParts(s, std::move(recipe));
        };
        auto window = std::make_unique<frmMain>(services);
        EXPECT_TRUE(window->Form_Load());
        return window;
    }

    // Runs the card for `blocks` blocks of 2048 frames and delivers their notifications.
    void Run(int blocks) {
        for (int i = 0; i < blocks; ++i) {
            card->Advance(2048);
            hub->DispatchPending();
        }
    }
    // The same, then the readings shown in the widgets at once.
    void Run(frmMain* w, int blocks) {
        Run(blocks);
        w->RefreshDisplay();
    }

    // The endpoint library is absent in these tests; its two calls do nothing.
    class NoEndpointLibrary : public audio::EndpointLibraryLoader {
      public:
        bool Load() override { return true; }
        void CloseSoundCard() override {}
        void OpenSoundCard(const std::string&, const std::string&, const std::string&) override {}
    };

    settings::MemorySettingsStore store;
    RecordingMessages messages;
    // The sweep windows' store, given to the window when set before Open.
    std::function<std::string(frmMain&, const SweepToStore&)> storeSweep;
    QTemporaryDir errorFolder;
    audio::LoopbackSoundCard* card = nullptr;  // the running card; set by Open
    audio::NotificationHub* hub = nullptr;
    int endedWith = -1;
};

}  // namespace qm::app::test
