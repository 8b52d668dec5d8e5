#pragma once
// The bytes of a looping capture buffer, its capture position and its notification
// positions. The backend's thread appends captured frames at the capture position and posts
// the events of every notification offset it passes; the window's thread reads blocks. The
// bytes are guarded by a short lock; the position and the running flag are atomics.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "audio/NotificationHub.h"
#include "audio/SoundSystem.h"

namespace qm::audio {

class CaptureRing {
  public:
    // `bytes`: buffer size, a whole number of 4-byte stereo frames. The hub outlives the ring.
    CaptureRing(std::int32_t bytes, NotificationHub& hub);

    // Window thread, while stopped (else DSERR_INVALIDCALL). Offsets inside the buffer.
    std::int32_t SetNotificationPositions(std::int32_t count, const NotifyPosition* positions);
    void SetRunning(bool running) { running_.store(running, std::memory_order_release); }
    bool Running() const { return running_.load(std::memory_order_acquire); }
    std::int32_t Read(std::int32_t offset, std::int32_t bytes, void* block);
    std::int32_t Position() const { return position_.load(std::memory_order_acquire); }
    std::int32_t Size() const { return size_; }

    // Backend thread. Appends `frames` stereo frames when running (nothing otherwise) and
    // posts the events of the offsets passed, in order. Real-time safe apart from the lock.
    void Push(const std::int16_t* frames, std::int32_t frameCount);

    static constexpr int kMaxPositions = 8;

  private:
    std::int32_t size_;
    NotificationHub& hub_;
    std::mutex mutex_;
    std::vector<std::uint8_t> data_;
    std::atomic<std::int32_t> position_{0};
    std::atomic<bool> running_{false};
    std::array<NotifyPosition, kMaxPositions> positions_{};
    std::atomic<int> positionCount_{0};
};

}  // namespace qm::audio
