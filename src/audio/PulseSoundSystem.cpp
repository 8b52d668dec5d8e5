/*
 * Starts libpulse's thread, opens the server connection on demand through EnsureContext, tears
 * both down again, and passes event handles through to the hub; when the thread cannot start, the
 * mainloop stays null and Connected answers false.
 */
#include "audio/PulseSoundSystem.h"

#include "audio/PulseLink.h"

namespace qm::audio {

using pulse::Lock;

PulseSoundSystem::PulseSoundSystem(NotificationHub& hub, LoopbackClock cardClock, LoopbackModel cardModel,
                                   std::string server)
    : hub_(hub), card_(hub, cardClock, cardModel), data_(std::make_unique<Data>()) {
    data_->server = std::move(server);
    data_->mainloop = pa_threaded_mainloop_new();
    if (data_->mainloop != nullptr && pa_threaded_mainloop_start(data_->mainloop) < 0) {
        pa_threaded_mainloop_free(data_->mainloop);
        data_->mainloop = nullptr;
    }
}

PulseSoundSystem::~PulseSoundSystem() {
    if (data_->mainloop != nullptr) {
        {
            Lock lock(data_->mainloop);
            pulse::DropContext(*data_);
        }
        // Stopping joins libpulse's thread, which needs the lock to leave its loop, so the scope
        // above must have given the lock back first; freeing follows once the thread is gone.
        pa_threaded_mainloop_stop(data_->mainloop);
        pa_threaded_mainloop_free(data_->mainloop);
    }
}

bool PulseSoundSystem::Connected() {
    if (data_->mainloop == nullptr) {
        return false;
    }
    Lock lock(data_->mainloop);
    return pulse::EnsureContext(*data_);
}

EventHandle PulseSoundSystem::CreateEvent(EventReceiver& receiver) {
    return hub_.CreateEvent(receiver);
}

void PulseSoundSystem::DestroyEvent(EventHandle handle) {
    hub_.DestroyEvent(handle);
}

}  // namespace qm::audio
