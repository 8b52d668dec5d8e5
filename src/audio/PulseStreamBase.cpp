#include "audio/PulseStreamBase.h"

namespace qm::audio::pulse {

pa_sample_spec SampleSpec(const BufferDesc& desc) {
    pa_sample_spec sampleSpec;
    // 24-bit samples travel in the upper three bytes of 32-bit words.
    switch (SampleFormatOf(desc.format).value_or(SampleFormat::kInt16)) {
        case SampleFormat::kInt16:
            sampleSpec.format = PA_SAMPLE_S16LE;
            break;
        case SampleFormat::kInt24:
            sampleSpec.format = PA_SAMPLE_S32LE;
            break;
        case SampleFormat::kFloat32:
            sampleSpec.format = PA_SAMPLE_FLOAT32LE;
            break;
    }
    sampleSpec.channels = 2;
    sampleSpec.rate = static_cast<std::uint32_t>(desc.format.samplesPerSec);
    return sampleSpec;
}

// How long a new stream may take to start. A PipeWire server without its session manager
// accepts a stream and never starts it, and says nothing of why.
constexpr int kStreamStartMs = 2000;
constexpr const char* kStreamNotStarted =
    "the sound server accepted the stream but did not start it; is its session manager running?";

void AwaitStream(Data& d, pa_stream* s, const std::string& what) {
    WaitFor(
        d.mainloop,
        [s] {
            const pa_stream_state_t st = pa_stream_get_state(s);
            return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
        },
        kStreamStartMs);
    const pa_stream_state_t state = pa_stream_get_state(s);
    if (state == PA_STREAM_READY) {
        return;
    }
    if (PA_STREAM_IS_GOOD(state)) {
        throw SoundError(DSERR_GENERIC, what + ": " + kStreamNotStarted);
    }
    const int error = pa_context_errno(d.context);
    throw SoundError(ErrorNumber(error), what + ": " + pa_strerror(error));
}

}  // namespace qm::audio::pulse
