#pragma once
// A looping play buffer and its play cursor, shared by the window's thread (which writes
// blocks at byte offsets and moves the cursor) and the backend's thread (which renders frames
// from the play cursor). The buffer keeps its samples as doubles in 16-bit units, so that
// the volume is applied in floating point and each sample is rounded once, to the stream's
// format, as it is rendered, with TPDF dither of that format's LSB where its writer asked for
// it. Offsets and sizes count the bytes of 16-bit stereo frames, whatever the stream's format.
// The samples are guarded by a short lock (a copy of at most one block); the cursor, the
// playing flag and the volume are atomics, read lock-free.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "common/OutputDither.h"
#include "common/SampleFormat.h"

namespace qm::audio {

class PlayRing {
  public:
    // `bytes`: buffer size, a whole number of 4-byte stereo frames.
    explicit PlayRing(std::int32_t bytes, SampleFormat format = SampleFormat::kInt16);

    // Window thread. Status kOk or DSERR_INVALIDPARAM for a range outside the buffer.
    // Samples in 16-bit units, `bytes` / 2 of them; `dither`: TPDF dither at their rounding.
    std::int32_t WriteSamples(std::int32_t offset, std::int32_t bytes, const double* samples, bool dither);
    std::int32_t SetPosition(std::int32_t position);
    void SetPlaying(bool playing) { playing_.store(playing, std::memory_order_release); }
    bool Playing() const { return playing_.load(std::memory_order_acquire); }
    // Hundredths of a dB: 0 full level, negative attenuation, -10000 silence.
    std::int32_t SetVolume(std::int32_t volume);
    std::int32_t PlayCursor() const { return playCursor_.load(std::memory_order_acquire); }
    std::int32_t Size() const { return size_; }
    SampleFormat Format() const { return format_; }

    // Backend thread. Fills `frames` stereo frames of `out`, in the ring's format, from the
    // play cursor with the volume applied and advances the cursor, looping; silence when not
    // playing. Returns whether the ring was playing. Real-time safe apart from the short lock.
    bool Render(void* out, std::int32_t frames);

  private:
    // Render's loop under the lock, from sample `index` of the ring; returns the index after.
    template <SampleFormat kFormat>
    std::size_t RenderAs(std::uint8_t* bytes, std::int32_t frames, std::size_t index);

    std::int32_t size_;
    SampleFormat format_;
    std::mutex mutex_;
    std::vector<double> samples_;
    std::vector<std::uint8_t> dithered_;  // per sample: its writer asked for dither
    OutputDither dither_;                 // backend thread only
    std::atomic<std::int32_t> playCursor_{0};
    std::atomic<bool> playing_{false};
    std::atomic<double> gain_{1.0};  // linear
};

}  // namespace qm::audio
