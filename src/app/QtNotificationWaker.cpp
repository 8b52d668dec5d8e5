#include "app/QtNotificationWaker.h"

#include <QMetaObject>

namespace qm::app {

void QtNotificationWaker::Wake() {
    if (queued_.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    QMetaObject::invokeMethod(
        context_,
        [this] {
            // Cleared first: a posting that arrives while the hub dispatches wakes again.
            queued_.store(false, std::memory_order_release);
            if (hub_ != nullptr) {
                hub_->DispatchPending();
            }
        },
        Qt::QueuedConnection);
}

}  // namespace qm::app
