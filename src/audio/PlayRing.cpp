/*
 * Holds a looping stereo play buffer as unrounded doubles and turns it into the stream's sample
 * format only when frames are rendered. Callers address it in bytes as if it held 16-bit samples,
 * so 2 bytes stand for one sample and 4 for a stereo frame, whatever the output format. Writing
 * and rendering share the samples and their dither flags under a mutex, while cursor and gain are
 * atomics that can be set without waiting for a render.
 */
#include "audio/PlayRing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/SoundSystem.h"

namespace qm::audio {
namespace {

// A range that would run past the end is refused, not wrapped: with size 8, offset 4 and 4 bytes
// pass, offset 6 and 4 bytes fail. Subtracting from the size avoids the overflow that offset +
// bytes could have.
bool InRange(std::int32_t offset, std::int32_t bytes, std::int32_t size) {
    return offset >= 0 && bytes >= 0 && offset <= size - bytes && offset % 2 == 0 && bytes % 2 == 0;
}

}  // namespace

PlayRing::PlayRing(std::int32_t bytes, SampleFormat format)
    : size_(bytes),
      format_(format),
      samples_(static_cast<std::size_t>(bytes / 2), 0.0),
      dithered_(static_cast<std::size_t>(bytes / 2), 0) {}

std::int32_t PlayRing::WriteSamples(std::int32_t offset, std::int32_t bytes, const double* samples,
                                    bool dither) {
    if (!InRange(offset, bytes, size_) || samples == nullptr) {
        return DSERR_INVALIDPARAM;
    }
    const std::size_t first = static_cast<std::size_t>(offset / 2);
    const std::size_t count = static_cast<std::size_t>(bytes / 2);
    // Samples and flags change under one lock, so a render never pairs new samples with old flags.
    std::lock_guard lock(mutex_);
    std::copy(samples, samples + count, samples_.begin() + static_cast<std::ptrdiff_t>(first));
    std::fill_n(dithered_.begin() + static_cast<std::ptrdiff_t>(first), count, dither ? 1 : 0);
    return kOk;
}

std::int32_t PlayRing::SetPosition(std::int32_t position) {
    if (position < 0 || position >= size_) {
        return DSERR_INVALIDPARAM;
    }
    // Rounds down to a whole frame (7 becomes 4), so rendering starts on a left sample.
    playCursor_.store(position & ~3, std::memory_order_release);
    return kOk;
}

std::int32_t PlayRing::SetVolume(std::int32_t volume) {
    if (volume > 0 || volume < -10000) {
        return DSERR_INVALIDPARAM;
    }
    // Volume is in hundredths of a decibel: -600 gives 10^-0.3, about 0.5. The lowest value gives
    // exact silence instead of 0.00001.
    gain_.store(volume <= -10000 ? 0.0 : std::pow(10.0, volume / 2000.0), std::memory_order_release);
    return kOk;
}

bool PlayRing::Render(void* out, std::int32_t frames) {
    auto* bytes = static_cast<std::uint8_t*>(out);
    if (!Playing()) {
        // A stopped ring still fills the whole output, and its cursor stays put.
        std::memset(bytes, 0, static_cast<std::size_t>(2 * frames * SampleBytes(format_)));
        return false;
    }
    std::int32_t start = playCursor_.load(std::memory_order_acquire);
    std::size_t index = static_cast<std::size_t>(start / 2);
    {
        std::lock_guard lock(mutex_);
        // The loop is built for each format, so that rounding a sample is a plain store.
        switch (format_) {
            case SampleFormat::kInt16:
                index = RenderAs<SampleFormat::kInt16>(bytes, frames, index);
                break;
            case SampleFormat::kInt24:
                index = RenderAs<SampleFormat::kInt24>(bytes, frames, index);
                break;
            case SampleFormat::kFloat32:
                index = RenderAs<SampleFormat::kFloat32>(bytes, frames, index);
                break;
        }
    }
    // A SetPosition made meanwhile wins over the advance.
    playCursor_.compare_exchange_strong(start, static_cast<std::int32_t>(2 * index),
                                        std::memory_order_acq_rel);
    return true;
}

template <SampleFormat kFormat>
std::size_t PlayRing::RenderAs(std::uint8_t* bytes, std::int32_t frames, std::size_t index) {
    constexpr std::int32_t kSampleBytes = SampleBytes(kFormat);
    // Read once, so a volume change takes effect from the next render.
    const double gain = gain_.load(std::memory_order_acquire);
    const double step = SampleStep(kFormat);
    const std::size_t count = samples_.size();
    for (std::int32_t i = 0; i < 2 * frames; i += 2) {
        double left = samples_[index] * gain;
        double right = samples_[index + 1] * gain;
        // One rounding, here: the dither of the format's LSB goes in right before it.
        if (dithered_[index] != 0 || dithered_[index + 1] != 0) {
            double leftDither = 0.0;
            double rightDither = 0.0;
            // Dither is added after the gain, so the volume doesn't scale it; a channel whose flag
            // is clear gets none.
            dither_.NextPair(leftDither, rightDither);
            left += dithered_[index] != 0 ? leftDither * step : 0.0;
            right += dithered_[index + 1] != 0 ? rightDither * step : 0.0;
        }
        StoreSample(kFormat, left, bytes + static_cast<std::ptrdiff_t>(i) * kSampleBytes);
        StoreSample(kFormat, right, bytes + static_cast<std::ptrdiff_t>(i + 1) * kSampleBytes);
        index += 2;
        // Wraps between frames, which needs a ring size that is a multiple of 4 bytes.
        if (index >= count) {
            index = 0;
        }
    }
    return index;
}

}  // namespace qm::audio
