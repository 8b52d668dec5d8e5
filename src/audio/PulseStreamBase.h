#pragma once
// What the play and capture streams over the server share: the stream's format, the wait for
// a new stream to start, the stream itself and the one-time failure report. Private to the
// PulseAudio backend's sources.

#include <atomic>
#include <memory>
#include <string>

#include "audio/NotificationHub.h"
#include "audio/PulseLink.h"
#include "audio/SoundSystem.h"

namespace qm::audio::pulse {

// The server's stream format for a buffer of `desc`.
pa_sample_spec SampleSpec(const BufferDesc& desc);

// Under the lock: waits for a new stream to be ready; throws the server's reason otherwise.
void AwaitStream(Data& d, pa_stream* s, const std::string& what);

// What both stream buffers share: the stream, the one-time failure report.
class StreamBase {
  public:
    StreamBase(Data& d, NotificationHub& hub, std::string device)
        : d_(d), hub_(hub), device_(std::move(device)) {}

  protected:
    // Mainloop thread: the stream left the ready state while in use.
    void StreamFailed(pa_stream* s) {
        if (failed_.exchange(true)) {
            return;
        }
        const int error = pa_context_errno(pa_stream_get_context(s));
        hub_.PostFailure(ErrorNumber(error) == DSERR_GENERIC ? DSERR_BUFFERLOST : ErrorNumber(error),
                         "The sound device " + device_ + " stopped working: " + pa_strerror(error));
    }
    // Under the lock.
    void Release() {
        if (stream_ != nullptr) {
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_set_read_callback(stream_, nullptr, nullptr);
            pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
    }
    bool Failed() const { return failed_.load(std::memory_order_acquire); }
    // Window thread: the status of a buffer whose stream failed: DSERR_NODRIVER while the
    // server does not answer, DSERR_BUFFERLOST for a stream that ended.
    std::int32_t FailedStatus() const { return d_.stalled ? DSERR_NODRIVER : DSERR_BUFFERLOST; }
    // Under the lock: cork or uncork, waiting for the server. kOk; DSERR_NODRIVER when the
    // server does not answer (reported once, as a lost device); DSERR_BUFFERLOST otherwise.
    std::int32_t Cork(bool corked) {
        if (Finish(d_, pa_stream_cork(stream_, corked ? 1 : 0, StreamDone, d_.mainloop))) {
            return kOk;
        }
        if (!d_.stalled) {
            return DSERR_BUFFERLOST;
        }
        if (!failed_.exchange(true)) {
            hub_.PostFailure(DSERR_NODRIVER, "The sound server stopped answering: the sound device " +
                                                 device_ + " had no reply within " +
                                                 std::to_string(kAnswerMs / 1000) + " s");
        }
        return DSERR_NODRIVER;
    }

    Data& d_;
    NotificationHub& hub_;
    std::string device_;
    pa_stream* stream_ = nullptr;
    std::atomic<bool> failed_{false};
    std::atomic<bool> ready_{false};  // set once the stream is ready; read by the mainloop thread
};

// A play buffer on `sink` (empty: the server's default sink); throws SoundError when the
// server refuses or does not start the stream.
std::unique_ptr<PlayBuffer> OpenPlayBuffer(Data& d, NotificationHub& hub, const std::string& sink,
                                           const BufferDesc& desc);
// A capture buffer on `source` (empty: the server's default source); throws as OpenPlayBuffer.
std::unique_ptr<CaptureBuffer> OpenCaptureBuffer(Data& d, NotificationHub& hub, const std::string& source,
                                                 const BufferDesc& desc);

}  // namespace qm::audio::pulse
