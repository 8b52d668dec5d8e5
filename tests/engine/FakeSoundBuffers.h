#pragma once
// In-memory capture and play buffers for the capture handler's tests: byte arrays of the
// real sizes, cursors set by the test, a failure status per operation, and a record of what
// the handler did. Nothing allocates after construction.

#include <array>
#include <cstdint>
#include <cstring>

#include "audio/SoundSystem.h"
#include "common/SampleRounding.h"
#include "engine/CaptureHandler.h"

namespace qm::engine::testing {

class FakeCaptureBuffer : public audio::CaptureBuffer {
  public:
    std::array<std::uint8_t, kCaptureBufferBytes> bytes{};
    std::int32_t readStatus = audio::kOk;
    std::int32_t reads = 0;
    // No read yet; 0 would be a real offset.
    std::int32_t lastReadOffset = -1;

    std::int32_t SetNotificationPositions(std::int32_t, const audio::NotifyPosition*) override {
        return audio::kOk;
    }
    std::int32_t Start(std::int32_t) override { return audio::kOk; }
    std::int32_t Stop() override { return audio::kOk; }
    // The 16-bit samples of `bytes`, as a 16-bit stream captured them.
    std::int32_t ReadSamples(std::int32_t offset, std::int32_t count, double* samples) override {
        if (readStatus != audio::kOk) {
            return readStatus;
        }
        if (offset < 0 || count < 0 || offset + count > kCaptureBufferBytes || offset % 2 != 0 ||
            count % 2 != 0 || samples == nullptr) {
            return audio::DSERR_INVALIDPARAM;
        }
        for (std::int32_t i = 0; i < count / 2; ++i) {
            std::int16_t sample = 0;
            std::memcpy(&sample, bytes.data() + offset + 2 * i, sizeof sample);
            samples[i] = sample;
        }
        ++reads;
        lastReadOffset = offset;
        return audio::kOk;
    }
    // Puts one 16-bit value in every sample of capture chunk `chunk`.
    void FillChunk(std::int32_t chunk, std::int16_t value) {
        auto* samples = reinterpret_cast<std::int16_t*>(bytes.data() + chunk * kBlockBytes);
        for (std::int32_t i = 0; i < kBlockSamples; ++i) {
            samples[i] = value;
        }
    }
};

class FakePlayBuffer : public audio::PlayBuffer {
  public:
    // kOperations is the number of operations and sizes the two arrays below.
    enum Operation { kGetPosition, kWrite, kSetPosition, kPlay, kOperations };

    std::array<std::uint8_t, kPlayBufferBytes> bytes{};
    audio::Cursors cursors{};
    std::array<std::int32_t, kOperations> status{};  // kOk unless a test makes one fail
    std::array<std::int32_t, kOperations> calls{};

    static constexpr std::int32_t kMaxWrites = 64;
    std::array<std::int32_t, kMaxWrites> writeOffsets{};  // offsets of the first writes
    std::int32_t writes = 0;
    std::int32_t lastSetPosition = -1;
    std::int32_t playFlags = 0;
    bool playing = false;
    bool lastDither = false;  // what the last WriteSamples asked for

    std::int32_t GetCurrentPosition(audio::Cursors& out) override {
        ++calls[kGetPosition];
        if (status[kGetPosition] != audio::kOk) {
            return status[kGetPosition];
        }
        out = cursors;
        return audio::kOk;
    }
    // Rounded to 16 bits into `bytes` as a 16-bit stream at full volume plays them (dither
    // not applied).
    std::int32_t WriteSamples(std::int32_t offset, std::int32_t count, const double* samples,
                              bool dither) override {
        ++calls[kWrite];
        if (status[kWrite] != audio::kOk) {
            return status[kWrite];
        }
        if (offset < 0 || count < 0 || offset + count > kPlayBufferBytes || offset % 2 != 0 ||
            count % 2 != 0 || samples == nullptr) {
            return audio::DSERR_INVALIDPARAM;
        }
        for (std::int32_t i = 0; i < count / 2; ++i) {
            const std::int16_t sample = RoundToSample(samples[i]);
            std::memcpy(bytes.data() + offset + 2 * i, &sample, sizeof sample);
        }
        lastDither = dither;
        if (writes < kMaxWrites) {
            writeOffsets[static_cast<std::size_t>(writes)] = offset;
        }
        ++writes;
        return audio::kOk;
    }
    std::int32_t SetCurrentPosition(std::int32_t position) override {
        ++calls[kSetPosition];
        if (status[kSetPosition] != audio::kOk) {
            return status[kSetPosition];
        }
        lastSetPosition = position;
        return audio::kOk;
    }
    std::int32_t Play(std::int32_t flags) override {
        ++calls[kPlay];
        if (status[kPlay] != audio::kOk) {
            return status[kPlay];
        }
        playFlags = flags;
        playing = true;
        return audio::kOk;
    }
    std::int32_t Stop() override {
        playing = false;
        return audio::kOk;
    }
    std::int32_t SetVolume(std::int32_t) override { return audio::kOk; }
};

}  // namespace qm::engine::testing
