#pragma once
// The samples of a looping capture buffer in its stream's format, its capture position and its
// notification positions. The backend's thread appends captured frames at the capture position
// and posts the events of every notification offset it passes; the window's thread reads
// blocks. Offsets, sizes and the position count the bytes of 16-bit stereo frames, whatever
// the format. The samples are guarded by a short lock; the position and the running flag are
// atomics.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "audio/NotificationHub.h"
#include "audio/SoundSystem.h"
#include "common/SampleFormat.h"

namespace qm::audio {

class CaptureRing {
  public:
    // `bytes`: buffer size, a whole number of 4-byte stereo frames. The hub outlives the ring.
    CaptureRing(std::int32_t bytes, NotificationHub& hub, SampleFormat format = SampleFormat::kInt16);

    // Window thread, while stopped (else DSERR_INVALIDCALL). Offsets inside the buffer.
    std::int32_t SetNotificationPositions(std::int32_t count, const NotifyPosition* positions);
    void SetRunning(bool running) { running_.store(running, std::memory_order_release); }
    bool Running() const { return running_.load(std::memory_order_acquire); }
    // As they were captured, in 16-bit units: `bytes` / 2 samples.
    std::int32_t ReadSamples(std::int32_t offset, std::int32_t bytes, double* samples);
    SampleFormat Format() const { return format_; }
    std::int32_t Position() const { return position_.load(std::memory_order_acquire); }
    std::int32_t Size() const { return size_; }
    // Any thread: the capture was not continuous (frames lost or left out) once more; and how
    // many times it was not since the ring was made.
    void CountDropout() { dropouts_.fetch_add(1, std::memory_order_acq_rel); }
    std::int64_t Dropouts() const { return dropouts_.load(std::memory_order_acquire); }

    // Backend thread. Appends `frameCount` stereo frames in the ring's format when running
    // (nothing otherwise) and posts the events of the offsets passed, in order; an event
    // posted while those of all the other offsets still wait counts a dropout (the window's
    // thread fell a ring behind, so a chunk is overwritten unread). Real-time safe apart from
    // the locks.
    void Push(const void* frames, std::int32_t frameCount);

    static constexpr int kMaxPositions = 8;

  private:
    bool InRange(std::int32_t offset, std::int32_t bytes, const void* block) const;

    std::int32_t size_;
    SampleFormat format_;
    std::int32_t scale_;  // bytes of the format per byte of 16-bit samples: 1 or 2
    NotificationHub& hub_;
    std::mutex mutex_;
    std::vector<std::uint8_t> data_;
    std::atomic<std::int32_t> position_{0};
    std::atomic<bool> running_{false};
    std::atomic<std::int64_t> dropouts_{0};
    std::array<NotifyPosition, kMaxPositions> positions_{};
    std::atomic<int> positionCount_{0};
};

}  // namespace qm::audio
