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
// The same layout as doubles in 16-bit units: a block of any sample format as captured, or
// one on its way to the play buffer, not yet rounded.
using WideBlock = std::array<double, kBlockSamples>;

}  // namespace qm::engine
