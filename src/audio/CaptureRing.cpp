/*
 * Holds looping capture storage that one thread fills and another reads, telling the reader by
 * events how far capture has come. Push copies frames at position_, gathers the events whose
 * offsets lie in the copied span, moves the position on and then posts them with the lock
 * released. ReadSamples converts a block to doubles under the same mutex. Offsets count 16-bit
 * frames, and scale_ turns them into real offsets wherever data_ is touched.
 */
#include "audio/CaptureRing.h"

#include <algorithm>
#include <cstring>

namespace qm::audio {

// With 4 bytes a sample and a size of 4096, scale_ is 2 and data_ holds 8192 zero bytes.
CaptureRing::CaptureRing(std::int32_t bytes, NotificationHub& hub, SampleFormat format)
    : size_(bytes),
      format_(format),
      scale_(SampleBytes(format) / 2),
      hub_(hub),
      data_(static_cast<std::size_t>(bytes) * static_cast<std::size_t>(SampleBytes(format) / 2), 0) {}

// Subtracting from size_ keeps a huge offset from overflowing the sum. A block may end at the
// buffer's end but not wrap: with size 4096, offset 4094 and 4 bytes are refused.
bool CaptureRing::InRange(std::int32_t offset, std::int32_t bytes, const void* block) const {
    return offset >= 0 && bytes >= 0 && offset <= size_ - bytes && block != nullptr && offset % 2 == 0 &&
           bytes % 2 == 0;
}

std::int32_t CaptureRing::SetNotificationPositions(std::int32_t count, const NotifyPosition* positions) {
    if (Running()) {
        return DSERR_INVALIDCALL;
    }
    if (count < 0 || count > kMaxPositions || (count > 0 && positions == nullptr)) {
        return DSERR_INVALIDPARAM;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        // An offset equal to size_ would never fire, since the position wraps to 0 there.
        if (positions[i].offset < 0 || positions[i].offset >= size_) {
            return DSERR_INVALIDPARAM;
        }
    }
    std::lock_guard lock(mutex_);
    std::copy(positions, positions + count, positions_.begin());
    positionCount_.store(count, std::memory_order_release);
    return kOk;
}

std::int32_t CaptureRing::ReadSamples(std::int32_t offset, std::int32_t bytes, double* samples) {
    if (!InRange(offset, bytes, samples)) {
        return DSERR_INVALIDPARAM;
    }
    std::lock_guard lock(mutex_);
    const std::uint8_t* in = data_.data() + static_cast<std::ptrdiff_t>(offset) * scale_;
    // The loop is built for each format, so that reading a sample is a plain load.
    const auto load = [&]<SampleFormat kFormat>() {
        for (std::int32_t i = 0; i < bytes / 2; ++i) {
            samples[i] = LoadSample(kFormat, in + SampleBytes(kFormat) * i);
        }
    };
    switch (format_) {
        case SampleFormat::kInt16:
            load.template operator()<SampleFormat::kInt16>();
            break;
        case SampleFormat::kInt24:
            load.template operator()<SampleFormat::kInt24>();
            break;
        case SampleFormat::kFloat32:
            load.template operator()<SampleFormat::kFloat32>();
            break;
    }
    return kOk;
}

void CaptureRing::Push(const void* frames, std::int32_t frameCount) {
    if (!Running()) {
        return;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(frames);
    std::int32_t remaining = frameCount * 4;
    // Each pass stops at the buffer's end. With size 4096, start 4000 and 50 frames (200 bytes),
    // the pieces are 96 and 104 bytes.
    while (remaining > 0) {
        std::array<NotifyPosition, kMaxPositions> fired{};
        int firedCount = 0;
        const std::int32_t start = position_.load(std::memory_order_acquire);
        const std::int32_t piece = std::min(remaining, size_ - start);
        {
            std::lock_guard lock(mutex_);
            std::memcpy(data_.data() + static_cast<std::ptrdiff_t>(start) * scale_, bytes,
                        static_cast<std::size_t>(piece * scale_));
            const int count = positionCount_.load(std::memory_order_acquire);
            for (int i = 0; i < count; ++i) {
                // The event fires once the byte at its offset has been captured.
                if (positions_[i].offset >= start && positions_[i].offset < start + piece) {
                    // Copied out so that posting needs no lock.
                    fired[firedCount++] = positions_[i];
                }
            }
        }
        // Stored after the copy, so a reader that sees the new position finds its samples in
        // place.
        position_.store(start + piece == size_ ? 0 : start + piece, std::memory_order_release);
        // In offset order, as capture passes them.
        for (int i = 1; i < firedCount; ++i) {
            // An insertion sort is enough for at most 8 entries and keeps equal offsets in their
            // given order.
            for (int j = i; j > 0 && fired[j].offset < fired[j - 1].offset; --j) {
                std::swap(fired[j], fired[j - 1]);
            }
        }
        for (int i = 0; i < firedCount; ++i) {
            // With every other offset's event still waiting to be handled, the chunk written
            // next is one nobody has read yet: the window's thread fell a whole ring behind,
            // and that chunk's capture is lost (an overrun).
            const int count = positionCount_.load(std::memory_order_acquire);
            // Asked before this event is posted. With 4 positions, 3 pending events count a
            // dropout; a single position is left out because its threshold would be 0.
            if (count > 1 && hub_.PendingCount() >= count - 1) {
                CountDropout();
            }
            hub_.Post(fired[i].event);
        }
        bytes += static_cast<std::ptrdiff_t>(piece) * scale_;
        remaining -= piece;
    }
}

}  // namespace qm::audio
