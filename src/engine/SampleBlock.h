#pragma once
// The unit of capture, analysis and playback: 2048 stereo frames of signed 16-bit samples,
// interleaved left then right (element 2k is the left sample of frame k, 2k + 1 the right).

#include <array>
#include <cstdint>

namespace qm::engine {

inline constexpr std::int32_t kBlockFrames = 2048;
inline constexpr std::int32_t kBlockSamples = 2 * kBlockFrames;
inline constexpr std::int32_t kBlockBytes = kBlockSamples * 2;  // 8192

using SampleBlock = std::array<std::int16_t, kBlockSamples>;
// A block on its way to the play buffer: the same layout in 16-bit units, not yet rounded.
using PlayBlock = std::array<double, kBlockSamples>;

}  // namespace qm::engine
