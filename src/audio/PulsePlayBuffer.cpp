// The play stream: a server stream fed from the play ring by libpulse's thread. The write
// cursor is the ring's render position (the end of what the server holds); the play cursor
// is the server's latency behind it.

#include <algorithm>
#include <atomic>

#include "audio/PlayRing.h"
#include "audio/PulseStreamBase.h"

namespace qm::audio::pulse {

namespace {

class PulsePlayBuffer : public PlayBuffer, StreamBase {
  public:
    PulsePlayBuffer(Data& d, NotificationHub& hub, const std::string& sink, const BufferDesc& desc)
        : StreamBase(d, hub, sink.empty() ? "(default output)" : sink),
          ring_(desc.bufferBytes, SampleFormatOf(desc.format).value_or(SampleFormat::kInt16)),
          frameBytes_(2 * SampleBytes(ring_.Format())) {
        const pa_sample_spec sampleSpec = SampleSpec(desc);
        Lock lock(d_.mainloop);
        if (!EnsureContext(d_, true)) {
            throw SoundError(DSERR_NODRIVER, "The sound server does not answer");
        }
        stream_ = pa_stream_new(d_.context, "QuillonMeter output", &sampleSpec, nullptr);
        if (stream_ == nullptr) {
            throw SoundError(DSERR_BADFORMAT, "The sound server refused the play format");
        }
        pa_stream_set_state_callback(stream_, StateCallback, this);
        pa_stream_set_write_callback(stream_, WriteCallback, this);
        pa_stream_set_underflow_callback(stream_, UnderflowCallback, this);
        // About 120 ms in the server, and at most four blocks (8192 frames, 85 ms at 96000 Hz):
        // enough that playback keeps up (and a monitor of the sink stays bit-exact), small
        // against the seven blocks the ring is written ahead at every rate.
        pa_buffer_attr attr;
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(std::min(
            pa_usec_to_bytes(120 * PA_USEC_PER_MSEC, &sampleSpec), 8192 * pa_frame_size(&sampleSpec)));
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(10 * PA_USEC_PER_MSEC, &sampleSpec));
        attr.fragsize = static_cast<std::uint32_t>(-1);
        // A chosen sink that goes away ends the stream (reported), instead of the server
        // moving it elsewhere behind the user's back; the default device may move.
        const auto flags = static_cast<pa_stream_flags_t>(
            PA_STREAM_START_CORKED | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING |
            PA_STREAM_ADJUST_LATENCY | (sink.empty() ? 0 : PA_STREAM_DONT_MOVE));
        if (pa_stream_connect_playback(stream_, sink.empty() ? nullptr : sink.c_str(), &attr, flags, nullptr,
                                       nullptr) < 0) {
            const int error = pa_context_errno(d_.context);
            Release();
            throw SoundError(ErrorNumber(error), "Cannot play to " + device_ + ": " + pa_strerror(error));
        }
        try {
            AwaitStream(d_, stream_, "Cannot play to " + device_);
        } catch (...) {
            Release();
            throw;
        }
        ready_ = true;
        hub_.RearmFailure();
    }
    ~PulsePlayBuffer() override {
        Lock lock(d_.mainloop);
        Release();
    }

    std::int32_t GetCurrentPosition(Cursors& cursors) override {
        if (Failed()) {
            return FailedStatus();
        }
        // The ring's render position is the end of what the server has been given: all before
        // it is committed, all from it on may still be written, so it is the write cursor. The
        // play cursor, what sounds now, lies the server's latency behind it.
        cursors.write = ring_.PlayCursor();
        cursors.play =
            (cursors.write - latencyBytes_.load(std::memory_order_acquire) + ring_.Size()) % ring_.Size();
        return kOk;
    }
    std::int32_t WriteSamples(std::int32_t offset, std::int32_t bytes, const double* samples,
                              bool dither) override {
        if (Failed()) {
            return FailedStatus();
        }
        return ring_.WriteSamples(offset, bytes, samples, dither);
    }
    std::int32_t SetCurrentPosition(std::int32_t position) override {
        if (Failed()) {
            return FailedStatus();
        }
        const std::int32_t status = ring_.SetPosition(position);
        if (status == kOk) {
            // What the server still holds came from the old position.
            Lock lock(d_.mainloop);
            Finish(d_, pa_stream_flush(stream_, StreamDone, d_.mainloop));
        }
        return status;
    }
    std::int32_t Play(std::int32_t flags) override {
        if (Failed()) {
            return FailedStatus();
        }
        if (flags != 1) {
            return DSERR_INVALIDPARAM;
        }
        Lock lock(d_.mainloop);
        ring_.SetPlaying(true);
        Fill(pa_stream_writable_size(stream_));
        return Cork(false);
    }
    std::int32_t Stop() override {
        if (Failed()) {
            return FailedStatus();
        }
        Lock lock(d_.mainloop);
        ring_.SetPlaying(false);
        return Cork(true);
    }
    std::int32_t SetVolume(std::int32_t volume) override { return ring_.SetVolume(volume); }
    std::int64_t Dropouts() const override { return underruns_.load(std::memory_order_acquire); }

  private:
    static void StateCallback(pa_stream* s, void* userdata) {
        auto* self = static_cast<PulsePlayBuffer*>(userdata);
        if (self->ready_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(s))) {
            self->StreamFailed(s);
        }
        Signal(self->d_.mainloop);
    }
    // The server ran out of what the stream gave it while playing.
    static void UnderflowCallback(pa_stream*, void* userdata) {
        auto* self = static_cast<PulsePlayBuffer*>(userdata);
        if (self->ring_.Playing()) {
            self->underruns_.fetch_add(1, std::memory_order_acq_rel);
        }
    }
    static void WriteCallback(pa_stream*, size_t nbytes, void* userdata) {
        auto* self = static_cast<PulsePlayBuffer*>(userdata);
        if (self->ring_.Playing()) {
            self->Fill(nbytes);
        }
    }
    // Mainloop thread or under the lock: hands the server `nbytes` from the play cursor.
    void Fill(size_t nbytes) {
        if (nbytes == static_cast<size_t>(-1)) {
            return;
        }
        const auto frameBytes = static_cast<size_t>(frameBytes_);
        nbytes -= nbytes % frameBytes;
        while (nbytes > 0) {
            void* data = nullptr;
            size_t size = nbytes;
            if (pa_stream_begin_write(stream_, &data, &size) < 0 || data == nullptr) {
                return;
            }
            size = std::min(size, nbytes);
            size -= size % frameBytes;
            if (size == 0) {
                pa_stream_cancel_write(stream_);
                return;
            }
            ring_.Render(data, static_cast<std::int32_t>(size / frameBytes));
            pa_stream_write(stream_, data, size, nullptr, 0, PA_SEEK_RELATIVE);
            nbytes -= size;
        }
        // The server's real latency, how far the play cursor trails the render position: the
        // buffer it keeps filled from the ring (its target length as negotiated) plus the
        // sink's own delay, in frames, counted in the ring's 16-bit bytes. The stream's interpolated indexes
        // are not used: after a flush or while stale they swing by a whole buffer.
        const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream_);
        const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
        if (attr != nullptr) {
            const pa_sample_spec* sampleSpec = pa_stream_get_sample_spec(stream_);
            std::int64_t bytes = attr->tlength;
            if (timing != nullptr) {
                bytes += static_cast<std::int64_t>(pa_usec_to_bytes(timing->sink_usec, sampleSpec));
            }
            bytes = std::clamp<std::int64_t>(bytes / frameBytes_ * 4, 0, ring_.Size() - 4);
            latencyBytes_.store(static_cast<std::int32_t>(bytes), std::memory_order_release);
        }
    }

    PlayRing ring_;
    std::int32_t frameBytes_;  // of the stream's format
    std::atomic<std::int32_t> latencyBytes_{0};
    std::atomic<std::int64_t> underruns_{0};
};

}  // namespace

std::unique_ptr<PlayBuffer> OpenPlayBuffer(Data& d, NotificationHub& hub, const std::string& sink,
                                           const BufferDesc& desc) {
    return std::make_unique<PulsePlayBuffer>(d, hub, sink, desc);
}

}  // namespace qm::audio::pulse
