#include "audio/QtNotificationWaker.h"

#include <QMetaObject>

namespace qm::audio {

QtNotificationWaker::QtNotificationWaker(NotificationHub& hub, QObject* parent) : QObject(parent), hub_(hub) {
    hub_.SetWaker(this);
}

QtNotificationWaker::~QtNotificationWaker() {
    hub_.SetWaker(nullptr);
}

void QtNotificationWaker::Wake() {
    if (queued_.exchange(true, std::memory_order_acq_rel)) {
        return;  // a call is on its way and will see this posting
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared first: a posting from now on queues the next call.
            queued_.store(false, std::memory_order_release);
            hub_.DispatchPending();
        },
        Qt::QueuedConnection);
}

}  // namespace qm::audio
