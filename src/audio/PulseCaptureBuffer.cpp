// The capture stream: a server stream whose pieces libpulse's thread pushes into the capture
// ring, which fires the notifications at its offsets.

#include <algorithm>
#include <array>

#include "audio/ArrivalWatch.h"
#include "audio/CaptureRing.h"
#include "audio/PulseStreamBase.h"

namespace qm::audio::pulse {

namespace {

class PulseCaptureBuffer : public CaptureBuffer, StreamBase {
  public:
    static constexpr std::int32_t kFragmentFrames = 2048;

    PulseCaptureBuffer(Data& d, NotificationHub& hub, const std::string& source, const BufferDesc& desc)
        : StreamBase(d, hub, source.empty() ? "(default input)" : source),
          ring_(desc.bufferBytes, hub, SampleFormatOf(desc.format).value_or(SampleFormat::kInt16)),
          frameBytes_(2 * SampleBytes(ring_.Format())),
          arrivals_(RingDuration(desc)) {
        const pa_sample_spec sampleSpec = SampleSpec(desc);
        Lock lock(d_.mainloop);
        if (!EnsureContext(d_, true)) {
            throw SoundError(DSERR_NODRIVER, "The sound server does not answer");
        }
        stream_ = pa_stream_new(d_.context, "QuillonMeter input", &sampleSpec, nullptr);
        if (stream_ == nullptr) {
            throw SoundError(DSERR_BADFORMAT, "The sound server refused the capture format");
        }
        pa_stream_set_state_callback(stream_, StateCallback, this);
        pa_stream_set_read_callback(stream_, ReadCallback, this);
        // Pieces of 2048 frames (a block): the ring assembles them and fires at its offsets,
        // and the client wakes a quarter as often as for 512. A paused server is seen by the
        // stretch without data (the arrival watch), however large the pieces.
        pa_buffer_attr attr;
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(kFragmentFrames * frameBytes_);
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                                          (source.empty() ? 0 : PA_STREAM_DONT_MOVE));
        if (pa_stream_connect_record(stream_, source.empty() ? nullptr : source.c_str(), &attr, flags) < 0) {
            const int error = pa_context_errno(d_.context);
            Release();
            throw SoundError(ErrorNumber(error),
                             "Cannot capture from " + device_ + ": " + pa_strerror(error));
        }
        try {
            AwaitStream(d_, stream_, "Cannot capture from " + device_);
        } catch (...) {
            Release();
            throw;
        }
        ready_ = true;
        hub_.RearmFailure();
    }
    ~PulseCaptureBuffer() override {
        Lock lock(d_.mainloop);
        Release();
    }

    std::int32_t SetNotificationPositions(std::int32_t count, const NotifyPosition* positions) override {
        return ring_.SetNotificationPositions(count, positions);
    }
    std::int32_t Start(std::int32_t) override {
        if (Failed()) {
            return FailedStatus();
        }
        Lock lock(d_.mainloop);
        arrivals_.Reset();
        ring_.SetRunning(true);
        return Cork(false);
    }
    std::int32_t Stop() override {
        if (Failed()) {
            return FailedStatus();
        }
        Lock lock(d_.mainloop);
        ring_.SetRunning(false);
        return Cork(true);
    }
    std::int64_t Dropouts() const override { return ring_.Dropouts(); }
    std::int32_t ReadSamples(std::int32_t offset, std::int32_t bytes, double* samples) override {
        if (Failed()) {
            return FailedStatus();
        }
        return ring_.ReadSamples(offset, bytes, samples);
    }

  private:
    static void StateCallback(pa_stream* s, void* userdata) {
        auto* self = static_cast<PulseCaptureBuffer*>(userdata);
        if (self->ready_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(s))) {
            self->StreamFailed(s);
        }
        Signal(self->d_.mainloop);
    }
    // How long the ring's frames last: a longer stretch without data lost some of it.
    static ArrivalWatch::Clock::duration RingDuration(const BufferDesc& desc) {
        const double frames = desc.bufferBytes / 4.0;
        return std::chrono::duration_cast<ArrivalWatch::Clock::duration>(
            std::chrono::duration<double>(frames / std::max(1, desc.format.samplesPerSec)));
    }
    static void ReadCallback(pa_stream* s, size_t, void* userdata) {
        auto* self = static_cast<PulseCaptureBuffer*>(userdata);
        static constexpr std::array<std::int16_t, 2048> kSilence{};
        // The server paused, or its data came later than the ring can bridge: whatever now
        // arrives does not follow on from what came before.
        if (pa_stream_readable_size(s) > 0 && self->arrivals_.Arrived(ArrivalWatch::Clock::now())) {
            self->ring_.CountDropout();
        }
        while (pa_stream_readable_size(s) > 0) {
            const void* data = nullptr;
            size_t size = 0;
            if (pa_stream_peek(s, &data, &size) < 0 || size == 0) {
                return;
            }
            const auto frameBytes = static_cast<size_t>(self->frameBytes_);
            if (data != nullptr) {
                self->ring_.Push(data, static_cast<std::int32_t>(size / frameBytes));
            } else {
                // A hole in the recording: silence (zero bits in every format) keeps the
                // ring's timing, and the capture has a gap.
                self->ring_.CountDropout();
                for (size_t left = size / frameBytes; left > 0;) {
                    const size_t frames = std::min(left, sizeof kSilence / frameBytes);
                    self->ring_.Push(kSilence.data(), static_cast<std::int32_t>(frames));
                    left -= frames;
                }
            }
            pa_stream_drop(s);
        }
    }

    CaptureRing ring_;
    std::int32_t frameBytes_;  // of the stream's format
    ArrivalWatch arrivals_;    // mainloop thread, or under the lock
};

}  // namespace

// The class is local to this source, so callers hold it through CaptureBuffer; a SoundError from
// its constructor passes through to them.
std::unique_ptr<CaptureBuffer> OpenCaptureBuffer(Data& d, NotificationHub& hub, const std::string& source,
                                                 const BufferDesc& desc) {
    return std::make_unique<PulseCaptureBuffer>(d, hub, source, desc);
}

}  // namespace qm::audio::pulse
