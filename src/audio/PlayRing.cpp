#include "audio/PlayRing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/SoundSystem.h"

namespace qm::audio {

PlayRing::PlayRing(std::int32_t bytes) : size_(bytes), data_(static_cast<std::size_t>(bytes), 0) {}

std::int32_t PlayRing::Write(std::int32_t offset, std::int32_t bytes, const void* block) {
    if (offset < 0 || bytes < 0 || offset > size_ - bytes || block == nullptr) {
        return DSERR_INVALIDPARAM;
    }
    std::lock_guard lock(mutex_);
    std::memcpy(data_.data() + offset, block, static_cast<std::size_t>(bytes));
    return kOk;
}

std::int32_t PlayRing::SetPosition(std::int32_t position) {
    if (position < 0 || position >= size_) {
        return DSERR_INVALIDPARAM;
    }
    playCursor_.store(position & ~3, std::memory_order_release);
    return kOk;
}

std::int32_t PlayRing::SetVolume(std::int32_t volume) {
    if (volume > 0 || volume < -10000) {
        return DSERR_INVALIDPARAM;
    }
    const double gain = volume <= -10000 ? 0.0 : std::pow(10.0, volume / 2000.0);
    gainQ16_.store(static_cast<std::int32_t>(std::lround(gain * 65536.0)), std::memory_order_release);
    return kOk;
}

bool PlayRing::Render(std::int16_t* out, std::int32_t frames) {
    if (!Playing()) {
        std::fill(out, out + 2 * frames, std::int16_t{0});
        return false;
    }
    const std::int64_t gain = gainQ16_.load(std::memory_order_acquire);
    std::int32_t start = playCursor_.load(std::memory_order_acquire);
    std::int32_t cursor = start;
    {
        std::lock_guard lock(mutex_);
        for (std::int32_t i = 0; i < 2 * frames; ++i) {
            std::int16_t sample;
            std::memcpy(&sample, data_.data() + cursor, sizeof sample);
            if (gain != (1 << 16)) {
                // Round half away from zero keeps the scaling symmetric for both signs.
                const std::int64_t scaled = sample * gain;
                sample = static_cast<std::int16_t>((scaled + (scaled >= 0 ? 0x8000 : -0x8000)) / 65536);
            }
            out[i] = sample;
            cursor += 2;
            if (cursor >= size_) {
                cursor = 0;
            }
        }
    }
    // A SetPosition made meanwhile wins over the advance.
    playCursor_.compare_exchange_strong(start, cursor, std::memory_order_acq_rel);
    return true;
}

}  // namespace qm::audio
