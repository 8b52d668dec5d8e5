#pragma once
// The Qt hand-off of the notifications: a backend thread's posting wakes the window's thread
// through one queued call, which delivers everything posted so far (NotificationHub::
// DispatchPending). Wakes are folded while a call is queued, so a burst costs one event.
// Lives in the window's thread; Wake may be called from any thread.

#include <QObject>
#include <atomic>

#include "audio/NotificationHub.h"

namespace qm::audio {

class QtNotificationWaker : public QObject, public NotificationWaker {
    Q_OBJECT
  public:
    // Becomes the hub's waker; the hub outlives the waker, which hands the hub back no waker
    // when it goes.
    explicit QtNotificationWaker(NotificationHub& hub, QObject* parent = nullptr);
    ~QtNotificationWaker() override;

    void Wake() override;

  private:
    NotificationHub& hub_;
    std::atomic<bool> queued_{false};
};

}  // namespace qm::audio
