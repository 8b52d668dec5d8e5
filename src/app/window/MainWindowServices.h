#pragma once
// What the main window needs from the program around it: the store, the message boxes, the
// shell, the single-instance test and the sound-side parts. The program fills it with the
// real ones; tests with their own.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/sweep/SweepToStore.h"
#include "app/window/AudioParts.h"
#include "common/UserMessages.h"
#include "settings/SettingsStore.h"

namespace qm::app {

class frmMain;

struct MainWindowServices {
    settings::SettingsStore* store = nullptr;  // not owned; outlives the window
    // Opens the store when `store` is null; called by start-up once the single-instance test
    // has passed, so that a second copy never touches the settings.
    std::function<settings::SettingsStore*()> openStore;
    UserMessages* messages = nullptr;  // not owned
    std::int32_t osMajorVersion = 6;
    // Opens a web page or a help page; false when the shell cannot be called.
    std::function<bool(const QString& url)> openUrl;
    // Starts a program without a shell and without waiting; false when it cannot start.
    std::function<bool(const QString& program, const QStringList& args)> startProgram;
    // Second-instance test of start-up: true when this copy may run.
    std::function<bool()> acquireInstance;
    // The second-instance test of the sound devices opened (their identifiers): true when no
    // other copy has them open. Held until the next call; unset: always true.
    std::function<bool(const std::vector<std::string>& devices)> holdDevices;
    // Makes the sound-side parts once the store is open; without it the window runs without
    // sound devices (tests of the controls alone).
    std::function<std::unique_ptr<AudioParts>(settings::SettingsStore& store, frmMain& window)> makeAudio;
    // Setup > Check Sound Path: shows the check's window on `window` (pathcheck/, which lies
    // above the main window); without it the command does nothing.
    std::function<void(frmMain& window, settings::SettingsStore& store)> showCheckPathWindow;
    // The sweep windows' "Store in Library" (the program's library, above the window): an
    // empty text once stored, else the library's error; unset: the windows cannot store.
    std::function<std::string(frmMain& window, const SweepToStore& sweep)> storeSweep;
    // Ends the process at once, saving nothing (the fatal exits of the sound devices).
    std::function<void(int exitCode)> endProcess;
    // The headless run: the device dialog is not shown when the devices cannot be opened.
    bool headless = false;
};

}  // namespace qm::app
