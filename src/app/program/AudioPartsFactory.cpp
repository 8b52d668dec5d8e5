/*
 * Builds the bundle of sound objects the main window works with, in an order set by what each one
 * needs: the notification hub comes first, the sound system is made on it, and the error window
 * and then the error log are made on that system. The general maker calls the recipe's callbacks
 * as it reaches each part. The program's own maker fills such a recipe from the settings and the
 * run's links, and passes it on.
 */
#include "app/program/AudioPartsFactory.h"

#include <cstdio>

#include "app/program/AppMessages.h"
#include "app/window/MainWindow.h"
#include "audio/AudioStreams.h"
#include "audio/LoopbackSoundCard.h"
#include "audio/PulseSoundSystem.h"
#include "audio/QtNotificationWaker.h"
#include "common/ConsoleMessage.h"
#include "common/SafeFileWriter.h"
#include "errorlog/frmError.h"
#include "mixer/AlsaMixer.h"
#include "settings/SettingValues.h"

namespace qm::app {

// The recipe comes by value because it owns the endpoint library, which is moved into the parts.
// Both its callbacks must be set, as calling an empty std::function throws.
std::unique_ptr<AudioParts> MakeAudioParts(settings::SettingsStore& store, AudioPartsRecipe recipe) {
    auto parts = std::make_unique<AudioParts>();
    parts->hub = std::make_unique<audio::NotificationHub>();
    if (recipe.wakeWindowThread) {
        parts->waker = std::make_unique<audio::QtNotificationWaker>(*parts->hub);
    }
    parts->system = recipe.system(*parts->hub);
    parts->inputMixer = std::make_unique<mixer::AlsaMixer>(recipe.extraMixerDevices);
    parts->outputMixer = std::make_unique<mixer::AlsaMixer>(recipe.extraMixerDevices);
    parts->errorWindow = recipe.errorWindow(*parts->system);
    parts->errorLog = recipe.errorFolder.empty()
                          ? std::make_unique<errorlog::ErrorLog>(store, *parts->system, *parts->errorWindow)
                          : std::make_unique<errorlog::ErrorLog>(store, *parts->system, *parts->errorWindow,
                                                                 recipe.errorFolder);
    parts->endpointLibrary = std::move(recipe.endpointLibrary);
    return parts;
}

std::unique_ptr<AudioParts> MakeProgramAudioParts(settings::SettingsStore& store, frmMain& window,
                                                  const ProgramAudioLinks& links) {
    AudioPartsRecipe recipe;
    // References to the store and the links are enough here: MakeAudioParts calls this before
    // MakeProgramAudioParts returns.
    recipe.system = [&store, &links](audio::NotificationHub& hub) {
        auto system = std::make_unique<audio::PulseSoundSystem>(
            hub, audio::LoopbackClock::kRealTime,
            audio::ParseLoopbackModel(settings::ReadSetting(store, settings::kLoopbackModel)));
        const std::string recording = settings::ReadSetting(store, settings::kLoopbackRecording);
        const std::string refused =
            recording.empty() || !links.recordingRefused ? std::string() : links.recordingRefused(recording);
        // A recording that is refused or cannot be written costs a message only; the sound system
        // is returned either way.
        if (!refused.empty()) {
            PrintMessage(refused);
        } else if (!recording.empty()) {
            const auto report = [](const std::string& message) { PrintMessage(message); };
            try {
                system->Card().RecordTo(recording, report);
            } catch (const SafeFileError& e) {
                report("the built-in card's recording " + e.path() + " cannot be written: " + e.reason());
            }
        }
        return system;
    };
    recipe.extraMixerDevices = {audio::LoopbackSoundCard::MixerDevice()};
    recipe.errorWindow = [&store, &window,
                          &links](audio::SoundSystem& system) -> std::unique_ptr<errorlog::FatalErrorWindow> {
        if (links.headless) {
            return std::make_unique<StderrFatalErrorWindow>(links.onHeadlessFatalError);
        }
        // The actions are kept by the window after this function has returned, so they refer to
        // the store, the system and the main window, which must outlive it, and not to the links.
        errorlog::FatalErrorActions actions;
        actions.selectNewSoundDevices = [&store, &system, &window] {
            audio::SelectNewSoundDevices(store, system, window.osMajorVersion());
        };
        actions.endProgram = [&window] { window.EndAfterShutdown(0); };
        actions.showHelp = [&window](int context) { window.ShowHelp(context); };
        // The messages pointer is dereferenced, so a run that is not headless must set it; its
        // default is null.
        return std::make_unique<errorlog::QtFatalErrorWindow>(store, *links.messages, std::move(actions),
                                                              errorlog::DesktopFolder(), &window);
    };
    recipe.endpointLibrary = std::make_unique<audio::DlopenEndpointLibraryLoader>();
    return MakeAudioParts(store, std::move(recipe));
}

}  // namespace qm::app
