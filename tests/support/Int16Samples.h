#pragma once
// Whole 16-bit samples through the sound buffers' sample entry points: tests that play or
// expect exact 16-bit values write them undithered (a whole step rounds to itself at full
// volume) and read captured samples back as whole 16-bit values where the stream is 16-bit.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/SoundSystem.h"

namespace qm::testing {

// Writes `bytes` / 2 whole samples from `samples` at `offset`; the buffer's status.
inline std::int32_t WriteInt16(audio::PlayBuffer& buffer, std::int32_t offset, std::int32_t bytes,
                               const std::int16_t* samples) {
    std::vector<double> wide(static_cast<std::size_t>(bytes / 2));
    for (std::size_t i = 0; i < wide.size(); ++i) {
        wide[i] = samples[i];
    }
    return buffer.WriteSamples(offset, bytes, wide.data(), false);
}

// Reads `bytes` / 2 captured samples from `offset` into `samples`, each rounded to the nearest
// whole step (a 16-bit stream's are whole already); the buffer's status.
inline std::int32_t ReadInt16(audio::CaptureBuffer& buffer, std::int32_t offset, std::int32_t bytes,
                              std::int16_t* samples) {
    std::vector<double> wide(static_cast<std::size_t>(bytes / 2));
    const std::int32_t status = buffer.ReadSamples(offset, bytes, wide.data());
    for (std::size_t i = 0; status == audio::kOk && i < wide.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(std::lrint(std::clamp(wide[i], -32768.0, 32767.0)));
    }
    return status;
}

}  // namespace qm::testing
