#pragma once
// Making the main window's sound-side parts. The program and the window tests differ in the
// sound system, the mixers' extra devices, the fatal-error window and the endpoint library;
// the order in which the parts are made and what each is handed are the same, and live here.

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/window/AudioParts.h"
#include "common/UserMessages.h"
#include "mixer/MixerDevice.h"
#include "settings/SettingsStore.h"

namespace qm::app {

class frmMain;

// What differs between one set of parts and another.
struct AudioPartsRecipe {
    // The sound system, made on the parts' hub.
    std::function<std::unique_ptr<audio::SoundSystem>(audio::NotificationHub& hub)> system;
    // Whether the window's thread is woken for the hub's notifications; tests that deliver
    // them themselves go without.
    bool wakeWindowThread = true;
    // Devices both mixers list after the cards' own.
    std::vector<std::shared_ptr<mixer::MixerDevice>> extraMixerDevices;
    // The window that reports a fatal sound-card error, made once the sound system is.
    std::function<std::unique_ptr<errorlog::FatalErrorWindow>(audio::SoundSystem& system)> errorWindow;
    std::string errorFolder;  // where the error log is written; empty: the desktop
    std::unique_ptr<audio::EndpointLibraryLoader> endpointLibrary;
};

std::unique_ptr<AudioParts> MakeAudioParts(settings::SettingsStore& store, AudioPartsRecipe recipe);

// What the program's own parts need of the program around them.
struct ProgramAudioLinks {
    bool headless = false;
    UserMessages* messages = nullptr;             // not owned
    std::function<bool(const QString&)> openUrl;  // the fatal-error window's help button
    std::function<void()> onHeadlessFatalError;   // a headless run's fatal sound-card error
    // Why the built-in card's recording must not go to this path (it is a file of the run);
    // empty when it may. Unset: any path may.
    std::function<std::string(const std::string& recording)> recordingRefused;
};

// The program's parts: the sound server's cards beside the built-in card (its model and
// recording taken from the settings), the cards' mixers with the built-in card's, the error
// window of the window face or of the headless run, and libTarviVista.so.
std::unique_ptr<AudioParts> MakeProgramAudioParts(settings::SettingsStore& store, frmMain& window,
                                                  const ProgramAudioLinks& links);

}  // namespace qm::app
