#pragma once
// Notification events of the sound-system layer and their hand-off to the window's thread.
// Backend threads post a fired event with Post(); the window's thread runs DispatchPending(),
// which calls each event's receiver once per posting, one at a time, in the order posted. A
// waker, given by the window, asks for DispatchPending() to run soon (the Qt form posts a
// queued call to the window's thread; tests call DispatchPending() themselves).
//
// A backend that loses its device posts the failure once; DispatchPending() hands it to the
// failure listener in the window's thread.

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "audio/SoundSystem.h"

namespace qm::audio {

class NotificationWaker {
  public:
    virtual ~NotificationWaker() = default;
    // Called from any thread, also from a backend's real-time thread: must not block.
    virtual void Wake() = 0;
};

class NotificationHub {
  public:
    explicit NotificationHub(NotificationWaker* waker = nullptr) : waker_(waker) {}
    NotificationHub(const NotificationHub&) = delete;
    NotificationHub& operator=(const NotificationHub&) = delete;

    // Window thread. The waker must outlive the hub or be replaced first.
    void SetWaker(NotificationWaker* waker);

    // Window thread. A new handle (never 0, never reused in the hub's life), or 0 when all
    // kMaxEvents events exist.
    EventHandle CreateEvent(EventReceiver& receiver);
    // Window thread. Unknown handles are ignored; postings of the event still queued are dropped.
    void DestroyEvent(EventHandle handle);

    // Any thread; lock held only to store the handle. A full queue drops the posting.
    void Post(EventHandle handle);
    // Any thread. Keeps the first failure; later ones are dropped until RearmFailure, so that
    // a lost server (both streams failing) is reported once.
    void PostFailure(std::int32_t number, const std::string& description);
    // Any thread: new streams exist, whose failure is news again.
    void RearmFailure();

    // Window thread. Called with the failure posted by a backend.
    using FailureListener = std::function<void(std::int32_t number, const std::string& description)>;
    void SetFailureListener(FailureListener listener);

    // Window thread. Delivers every posting queued so far; returns how many were delivered.
    // A call made while a receiver runs (a nested event loop) returns 0 at once, so that
    // receivers never run inside one another.
    int DispatchPending();

    // Postings waiting for DispatchPending (for tests and diagnostics).
    int PendingCount() const;

    static constexpr int kMaxEvents = 16;
    static constexpr int kQueueCapacity = 256;

  private:
    struct Slot {
        EventHandle handle = 0;
        EventReceiver* receiver = nullptr;
    };
    EventReceiver* Find(EventHandle handle) const;

    NotificationWaker* waker_;
    std::array<Slot, kMaxEvents> slots_{};
    EventHandle nextHandle_ = 1;

    mutable std::mutex mutex_;  // guards the queue and the failure
    std::array<EventHandle, kQueueCapacity> queue_{};
    int head_ = 0;
    int count_ = 0;
    bool failurePending_ = false;
    bool failureLatched_ = false;  // a failure was posted since the last RearmFailure
    std::int32_t failureNumber_ = 0;
    std::string failureDescription_;

    FailureListener failureListener_;
    bool dispatching_ = false;
};

}  // namespace qm::audio
