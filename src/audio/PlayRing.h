#pragma once
// The bytes of a looping play buffer and its play cursor, shared by the window's thread
// (which writes blocks at byte offsets and moves the cursor) and the backend's thread (which
// renders frames from the play cursor). The bytes are guarded by a short lock (a copy of at
// most one block); the cursor, the playing flag and the volume are atomics, read lock-free.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace qm::audio {

class PlayRing {
  public:
    // `bytes`: buffer size, a whole number of 4-byte stereo frames.
    explicit PlayRing(std::int32_t bytes);

    // Window thread. Status kOk or DSERR_INVALIDPARAM for a range outside the buffer.
    std::int32_t Write(std::int32_t offset, std::int32_t bytes, const void* block);
    std::int32_t SetPosition(std::int32_t position);
    void SetPlaying(bool playing) { playing_.store(playing, std::memory_order_release); }
    bool Playing() const { return playing_.load(std::memory_order_acquire); }
    // Hundredths of a dB: 0 full level, negative attenuation, -10000 silence.
    std::int32_t SetVolume(std::int32_t volume);
    std::int32_t PlayCursor() const { return playCursor_.load(std::memory_order_acquire); }
    std::int32_t Size() const { return size_; }

    // Backend thread. Fills `frames` stereo frames of `out` from the play cursor with the
    // volume applied and advances the cursor, looping; silence when not playing. Returns
    // whether the ring was playing. Real-time safe apart from the short lock.
    bool Render(std::int16_t* out, std::int32_t frames);

  private:
    std::int32_t size_;
    std::mutex mutex_;
    std::vector<std::uint8_t> data_;
    std::atomic<std::int32_t> playCursor_{0};
    std::atomic<bool> playing_{false};
    std::atomic<std::int32_t> gainQ16_{1 << 16};  // linear gain, 16 fraction bits
};

}  // namespace qm::audio
