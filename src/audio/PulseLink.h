#pragma once
// The sound system's connection to the server: libpulse's threaded mainloop and one context,
// reconnected when it dies, and the waits with a deadline that keep a server that stops
// answering from hanging the window. Private to the PulseAudio backend's sources.

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <functional>
#include <string>

#include "audio/PulseSoundSystem.h"

namespace qm::audio {

struct PulseSoundSystem::Data {
    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    std::string server;
    // Under the lock. A request of the server passed its time limit: the connection counts as
    // dead, so that the requests after it (a shutdown's) fail at once instead of each waiting
    // out the limit. A new connection clears it.
    bool stalled = false;
};

namespace pulse {

using Data = PulseSoundSystem::Data;

// Holds the mainloop's lock for a scope (window thread only; callbacks already hold it).
class Lock {
  public:
    explicit Lock(pa_threaded_mainloop* m) : m_(m) { pa_threaded_mainloop_lock(m_); }
    ~Lock() { pa_threaded_mainloop_unlock(m_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

  private:
    pa_threaded_mainloop* m_;
};

// How long a request of the server may take, ms.
inline constexpr int kAnswerMs = 3000;

// Under the lock: waits for `done` or `timeoutMs`, so that a server that stops answering
// never hangs the window. Returns done().
bool WaitFor(pa_threaded_mainloop* m, const std::function<bool()>& done, int timeoutMs = kAnswerMs);

// Wakes the thread waiting under the lock.
void Signal(pa_threaded_mainloop* m);

// Completion of a stream operation: wakes the waiting window thread (`userdata`: the mainloop).
void StreamDone(pa_stream*, int, void* userdata);

// Under the lock: waits for an operation and releases it. False on timeout, which marks the
// connection stalled, and at once while it is.
bool Finish(Data& d, pa_operation* op);

// The sound-system error number for a libpulse error.
std::int32_t ErrorNumber(int paError);

// Under the lock.
void DropContext(Data& d);

// Under the lock: a ready context, connecting afresh when there is none or the old one died.
// A stalled connection is tried afresh only with `retryStalled` (new streams, when the devices
// are opened again); otherwise it stays dead, so that a device list or an error report made
// meanwhile does not wait out another connection's time limit.
bool EnsureContext(Data& d, bool retryStalled = false);

}  // namespace pulse
}  // namespace qm::audio
