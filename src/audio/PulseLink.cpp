/*
 * Keeps one context connected to the sound server and bounds the time spent waiting for its
 * answers. Callbacks on libpulse's thread do little more than signal; the window thread sleeps in
 * WaitFor under the mainloop lock and checks its condition again after each wake. Finish marks the
 * connection stalled when an answer is overdue, and EnsureContext reads that mark to decide
 * whether to refuse or to connect afresh.
 */
#include "audio/PulseLink.h"

namespace qm::audio::pulse {

namespace {

struct Deadline {
    pa_threaded_mainloop* mainloop;
    bool passed = false;
};

void DeadlinePassed(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* d = static_cast<Deadline*>(userdata);
    d->passed = true;
    pa_threaded_mainloop_signal(d->mainloop, 0);
}

void ContextState(pa_context*, void* userdata) {
    Signal(static_cast<pa_threaded_mainloop*>(userdata));
}

}  // namespace

bool WaitFor(pa_threaded_mainloop* m, const std::function<bool()>& done, int timeoutMs) {
    if (done()) {
        return true;
    }
    Deadline deadline{m};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m);
    struct timeval tv;
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, static_cast<pa_usec_t>(timeoutMs) * PA_USEC_PER_MSEC);
    pa_time_event* timer = api->time_new(api, &tv, DeadlinePassed, &deadline);
    // The wait releases the lock while it sleeps, which lets the callbacks run. Any signal ends
    // it, including one meant for another event, hence the loop.
    while (!done() && !deadline.passed) {
        pa_threaded_mainloop_wait(m);
    }
    // The timer holds the address of `deadline`, so it must be freed before this function returns.
    api->time_free(timer);
    // Asked once more, so that an answer arriving together with the deadline still counts.
    return done();
}

void Signal(pa_threaded_mainloop* m) {
    pa_threaded_mainloop_signal(m, 0);
}

void StreamDone(pa_stream*, int, void* userdata) {
    Signal(static_cast<pa_threaded_mainloop*>(userdata));
}

bool Finish(Data& d, pa_operation* op) {
    if (op == nullptr) {
        return false;
    }
    // True means only that the operation is no longer running; whether the request succeeded has
    // to be seen from its results.
    const bool done = !d.stalled && WaitFor(d.mainloop, [op] {
        return pa_operation_get_state(op) != PA_OPERATION_RUNNING;
    });
    if (!done) {
        // Once cancelled, the operation no longer calls back, so its callback cannot write to a
        // caller's stack object, such as ListDevices' Query, after the caller has returned.
        pa_operation_cancel(op);
        d.stalled = true;
    }
    pa_operation_unref(op);
    return done;
}

std::int32_t ErrorNumber(int paError) {
    switch (paError) {
        case PA_ERR_BUSY:
            return DSERR_ALLOCATED;
        case PA_ERR_NOTSUPPORTED:
        case PA_ERR_INVALID:
            return DSERR_BADFORMAT;
        case PA_ERR_ACCESS:
            return DSERR_PRIOLEVELNEEDED;
        case PA_ERR_NOENTITY:
        case PA_ERR_CONNECTIONREFUSED:
        case PA_ERR_CONNECTIONTERMINATED:
        case PA_ERR_KILLED:
        case PA_ERR_NODATA:
            return DSERR_NODRIVER;
        default:
            return DSERR_GENERIC;
    }
}

void DropContext(Data& d) {
    if (d.context != nullptr) {
        // Removed first, because disconnecting changes the state and would call back.
        pa_context_set_state_callback(d.context, nullptr, nullptr);
        pa_context_disconnect(d.context);
        pa_context_unref(d.context);
        d.context = nullptr;
    }
}

bool EnsureContext(Data& d, bool retryStalled) {
    if (d.stalled && !retryStalled) {
        return false;
    }
    if (!d.stalled && d.context != nullptr && pa_context_get_state(d.context) == PA_CONTEXT_READY) {
        return true;
    }
    // Cleared before connecting, or Finish would fail every request on the new connection at once.
    d.stalled = false;
    DropContext(d);
    d.context = pa_context_new(pa_threaded_mainloop_get_api(d.mainloop), "QuillonMeter");
    if (d.context == nullptr) {
        return false;
    }
    pa_context_set_state_callback(d.context, ContextState, d.mainloop);
    if (pa_context_connect(d.context, d.server.empty() ? nullptr : d.server.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0) {
        DropContext(d);
        return false;
    }
    pa_context* c = d.context;
    // A failed or terminated context ends the wait too, so a refused connection does not use up
    // the time limit.
    WaitFor(d.mainloop, [c] {
        return !PA_CONTEXT_IS_GOOD(pa_context_get_state(c)) || pa_context_get_state(c) == PA_CONTEXT_READY;
    });
    if (pa_context_get_state(c) != PA_CONTEXT_READY) {
        DropContext(d);
        return false;
    }
    return true;
}

}  // namespace qm::audio::pulse
