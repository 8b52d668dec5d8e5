#pragma once
// The sound-side collaborators of the main window, made once the settings store is open:
// the notification hub and its waker, the sound system, the two mixer controls, the error
// log with its fatal-error window, the endpoint library and the card's levels. The program
// makes the real ones (the sound server's backend); tests make the built-in card on a
// virtual clock. Members are destroyed in reverse order, the sound system after everything
// that uses it.

#include <memory>

#include "app/window/CardLevels.h"
#include "audio/EndpointLibraryLoader.h"
#include "audio/NotificationHub.h"
#include "audio/SoundSystem.h"
#include "errorlog/ErrorLog.h"
#include "errorlog/FatalErrorWindow.h"
#include "mixer/MixerControl.h"

namespace qm::app {

struct AudioParts {
    std::unique_ptr<audio::NotificationHub> hub;
    std::unique_ptr<audio::NotificationWaker> waker;  // the hub's; goes before the hub
    std::unique_ptr<audio::SoundSystem> system;
    std::unique_ptr<mixer::MixerControl> inputMixer;   // InputMixer
    std::unique_ptr<mixer::MixerControl> outputMixer;  // OutputMixer
    std::unique_ptr<errorlog::FatalErrorWindow> errorWindow;
    std::unique_ptr<errorlog::ErrorLog> errorLog;
    std::unique_ptr<audio::EndpointLibraryLoader> endpointLibrary;
    // Made at start-up once the devices are open; goes first, before what it uses.
    std::unique_ptr<CardLevels> levels;
};

}  // namespace qm::app
