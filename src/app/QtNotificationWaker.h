#pragma once
// Wakes the window's thread for the sound notifications: a backend thread's Wake() posts one
// queued call that runs the hub's DispatchPending in the window's thread. Wakes that come
// while a call is already queued are folded into it.

#include <QObject>
#include <atomic>

#include "audio/NotificationHub.h"

namespace qm::app {

class QtNotificationWaker : public audio::NotificationWaker {
  public:
    // `context` lives in the window's thread and is destroyed before the waker, which drops
    // a call still queued; `hub` is set before the first Wake.
    explicit QtNotificationWaker(QObject* context) : context_(context) {}
    void SetHub(audio::NotificationHub* hub) { hub_ = hub; }
    // Any thread; never blocks.
    void Wake() override;

  private:
    QObject* context_;
    audio::NotificationHub* hub_ = nullptr;
    std::atomic<bool> queued_{false};
};

}  // namespace qm::app
