/*
 * Looks up devices by 1-based index and checks buffer descriptions, reporting each refusal as a
 * SoundError.
 */
#include "audio/DeviceTable.h"

namespace qm::audio {

const DeviceEntry& DeviceTable::At(std::int32_t index) const {
    if (index < 1 || index > GetCount()) {
        throw SoundError(DSERR_INVALIDPARAM, "Device index " + std::to_string(index) + " is not in the list");
    }
    return entries_[static_cast<std::size_t>(index - 1)];
}

void CheckBufferDesc(const BufferDesc& desc) {
    const WaveFormat& f = desc.format;
    if (!SampleFormatOf(f) || f.samplesPerSec < 4000 || f.samplesPerSec > 192000) {
        throw SoundError(DSERR_BADFORMAT,
                         "Only stereo 16-bit or 24-bit linear PCM or 32-bit float at 4000 to 192000 Hz is "
                         "supported");
    }
    // Both limits are accepted: 4096 and 1048576 pass, while 4098 fails because it would end in
    // the middle of a 4-byte frame.
    if (desc.bufferBytes < 4096 || desc.bufferBytes > (1 << 20) || desc.bufferBytes % 4 != 0) {
        throw SoundError(DSERR_INVALIDPARAM,
                         "Buffer size " + std::to_string(desc.bufferBytes) + " bytes is not supported");
    }
}

}  // namespace qm::audio
