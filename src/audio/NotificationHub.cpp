/*
 * Passes fired handles and one failure from backend threads to the window's thread through a ring
 * of fixed size. Posting changes the queue under mutex_, copies the waker there and calls Wake
 * after the lock is released; dispatching takes one handle at a time under the lock and runs the
 * receiver without it. The slot table, the failure listener and dispatching_ have no lock and rely
 * on being used from the window's thread.
 */
#include "audio/NotificationHub.h"

namespace qm::audio {

void NotificationHub::SetWaker(NotificationWaker* waker) {
    std::lock_guard lock(mutex_);
    waker_ = waker;
}

EventHandle NotificationHub::CreateEvent(EventReceiver& receiver) {
    for (Slot& slot : slots_) {
        if (slot.handle == 0) {
            // Slots are reused but handles are not: with events 1 and 2, destroying 1 and creating
            // another puts handle 3 in the first slot, so a posting of 1 still queued cannot reach
            // the new receiver.
            slot.handle = nextHandle_++;
            slot.receiver = &receiver;
            return slot.handle;
        }
    }
    return 0;
}

void NotificationHub::DestroyEvent(EventHandle handle) {
    if (handle == 0) {
        return;
    }
    for (Slot& slot : slots_) {
        if (slot.handle == handle) {
            slot = Slot{};
        }
    }
}

EventReceiver* NotificationHub::Find(EventHandle handle) const {
    for (const Slot& slot : slots_) {
        if (slot.handle == handle && handle != 0) {
            return slot.receiver;
        }
    }
    return nullptr;
}

void NotificationHub::Post(EventHandle handle) {
    NotificationWaker* waker = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (count_ == kQueueCapacity) {
            return;
        }
        // The next free place follows the last waiting entry and wraps: with head_ 250 and count_
        // 10 it is 260 % 256 = 4.
        queue_[(head_ + count_) % kQueueCapacity] = handle;
        ++count_;
        waker = waker_;
    }
    if (waker != nullptr) {
        waker->Wake();
    }
}

void NotificationHub::PostFailure(std::int32_t number, const std::string& description) {
    NotificationWaker* waker = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (failureLatched_) {
            return;
        }
        // Delivery clears failurePending_ but not this flag, so a second failure that arrives
        // after the first was delivered is still dropped.
        failureLatched_ = true;
        failurePending_ = true;
        failureNumber_ = number;
        failureDescription_ = description;
        waker = waker_;
    }
    if (waker != nullptr) {
        waker->Wake();
    }
}

void NotificationHub::RearmFailure() {
    std::lock_guard lock(mutex_);
    failureLatched_ = false;
}

void NotificationHub::SetFailureListener(FailureListener listener) {
    failureListener_ = std::move(listener);
}

int NotificationHub::DispatchPending() {
    if (dispatching_) {
        return 0;
    }
    // Clears dispatching_ on every way out, also when the failure listener throws; otherwise all
    // later calls would return 0.
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{dispatching_};
    dispatching_ = true;
    int delivered = 0;
    // The queue is tested again after each delivery, so postings made while a receiver runs are
    // delivered in this same call.
    for (;;) {
        EventHandle handle = 0;
        {
            std::lock_guard lock(mutex_);
            if (count_ == 0) {
                break;
            }
            handle = queue_[head_];
            head_ = (head_ + 1) % kQueueCapacity;
            --count_;
        }
        // Looked up at delivery: an event destroyed meanwhile delivers nothing.
        if (EventReceiver* receiver = Find(handle)) {
            ++delivered;
            try {
                receiver->DirectXEvent8_DXCallback(handle);
            } catch (...) {
                // A failing handler ends the handling of its own notification only.
            }
        }
    }
    bool failed = false;
    std::int32_t number = 0;
    std::string description;
    {
        std::lock_guard lock(mutex_);
        if (failurePending_) {
            failed = true;
            failurePending_ = false;
            number = failureNumber_;
            description = std::move(failureDescription_);
        }
    }
    if (failed && failureListener_) {
        // Called without the lock, since the listener may call back into the hub and mutex_ is not
        // recursive.
        failureListener_(number, description);
    }
    return delivered;
}

int NotificationHub::PendingCount() const {
    std::lock_guard lock(mutex_);
    return count_;
}

}  // namespace qm::audio
