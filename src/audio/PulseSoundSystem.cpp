#include "audio/PulseSoundSystem.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "audio/CaptureRing.h"
#include "audio/DeviceTable.h"
#include "audio/PlayRing.h"
#include "common/DeviceGuid.h"

namespace qm::audio {

// ---- connection -------------------------------------------------------------------------

struct PulseSoundSystem::Data {
    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    std::string server;
};

namespace {

using Data = PulseSoundSystem::Data;

// Holds the mainloop's lock for a scope (window thread only; callbacks already hold it).
class Lock {
  public:
    explicit Lock(pa_threaded_mainloop* m) : m_(m) { pa_threaded_mainloop_lock(m_); }
    ~Lock() { pa_threaded_mainloop_unlock(m_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

  private:
    pa_threaded_mainloop* m_;
};

struct Deadline {
    pa_threaded_mainloop* mainloop;
    bool passed = false;
};

void DeadlinePassed(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* d = static_cast<Deadline*>(userdata);
    d->passed = true;
    pa_threaded_mainloop_signal(d->mainloop, 0);
}

// Under the lock: waits for `done` or `timeoutMs`, so that a server that stops answering
// never hangs the window. Returns done().
bool WaitFor(pa_threaded_mainloop* m, const std::function<bool()>& done, int timeoutMs = 3000) {
    if (done()) {
        return true;
    }
    Deadline deadline{m};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m);
    struct timeval tv;
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, static_cast<pa_usec_t>(timeoutMs) * PA_USEC_PER_MSEC);
    pa_time_event* timer = api->time_new(api, &tv, DeadlinePassed, &deadline);
    while (!done() && !deadline.passed) {
        pa_threaded_mainloop_wait(m);
    }
    api->time_free(timer);
    return done();
}

void Signal(pa_threaded_mainloop* m) {
    pa_threaded_mainloop_signal(m, 0);
}

// Completion of a stream operation: wakes the waiting window thread.
void StreamDone(pa_stream*, int, void* userdata) {
    Signal(static_cast<pa_threaded_mainloop*>(userdata));
}

// Under the lock: waits for an operation and releases it. False on timeout.
bool Finish(pa_threaded_mainloop* m, pa_operation* op) {
    if (op == nullptr) {
        return false;
    }
    const bool done = WaitFor(m, [op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
    if (!done) {
        pa_operation_cancel(op);
    }
    pa_operation_unref(op);
    return done;
}

std::int32_t ErrorNumber(int paError) {
    switch (paError) {
        case PA_ERR_BUSY:
            return DSERR_ALLOCATED;
        case PA_ERR_NOTSUPPORTED:
        case PA_ERR_INVALID:
            return DSERR_BADFORMAT;
        case PA_ERR_ACCESS:
            return DSERR_PRIOLEVELNEEDED;
        case PA_ERR_NOENTITY:
        case PA_ERR_CONNECTIONREFUSED:
        case PA_ERR_CONNECTIONTERMINATED:
        case PA_ERR_KILLED:
        case PA_ERR_NODATA:
            return DSERR_NODRIVER;
        default:
            return DSERR_GENERIC;
    }
}

void ContextState(pa_context*, void* userdata) {
    Signal(static_cast<pa_threaded_mainloop*>(userdata));
}

// Under the lock.
void DropContext(Data& d) {
    if (d.context != nullptr) {
        pa_context_set_state_callback(d.context, nullptr, nullptr);
        pa_context_disconnect(d.context);
        pa_context_unref(d.context);
        d.context = nullptr;
    }
}

// Under the lock: a ready context, connecting afresh when there is none or the old one died.
bool EnsureContext(Data& d) {
    if (d.context != nullptr && pa_context_get_state(d.context) == PA_CONTEXT_READY) {
        return true;
    }
    DropContext(d);
    d.context = pa_context_new(pa_threaded_mainloop_get_api(d.mainloop), "QuillonMeter");
    if (d.context == nullptr) {
        return false;
    }
    pa_context_set_state_callback(d.context, ContextState, d.mainloop);
    if (pa_context_connect(d.context, d.server.empty() ? nullptr : d.server.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0) {
        DropContext(d);
        return false;
    }
    pa_context* c = d.context;
    WaitFor(d.mainloop, [c] {
        return !PA_CONTEXT_IS_GOOD(pa_context_get_state(c)) || pa_context_get_state(c) == PA_CONTEXT_READY;
    });
    if (pa_context_get_state(c) != PA_CONTEXT_READY) {
        DropContext(d);
        return false;
    }
    return true;
}

struct ServerDevice {
    std::string name;
    std::string description;
    std::string card;  // card index as text, empty when none
    bool monitor = false;
};

struct Query {
    pa_threaded_mainloop* mainloop;
    std::vector<ServerDevice> devices;
};

void SinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* q = static_cast<Query*>(userdata);
    if (eol == 0 && info != nullptr) {
        q->devices.push_back({info->name, info->description != nullptr ? info->description : info->name,
                              info->card == PA_INVALID_INDEX ? "" : std::to_string(info->card), false});
    }
    Signal(q->mainloop);
}

void SourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* q = static_cast<Query*>(userdata);
    if (eol == 0 && info != nullptr) {
        q->devices.push_back({info->name, info->description != nullptr ? info->description : info->name,
                              info->card == PA_INVALID_INDEX ? "" : std::to_string(info->card),
                              info->monitor_of_sink != PA_INVALID_INDEX});
    }
    Signal(q->mainloop);
}

// Under the lock, with a ready context.
std::vector<ServerDevice> ListDevices(Data& d, bool sinks) {
    Query q{d.mainloop, {}};
    pa_operation* op = sinks ? pa_context_get_sink_info_list(d.context, SinkInfo, &q)
                             : pa_context_get_source_info_list(d.context, SourceInfo, &q);
    Finish(d.mainloop, op);
    return q.devices;
}

pa_sample_spec SampleSpec(const BufferDesc& desc) {
    pa_sample_spec sampleSpec;
    sampleSpec.format = PA_SAMPLE_S16LE;
    sampleSpec.channels = 2;
    sampleSpec.rate = static_cast<std::uint32_t>(desc.format.samplesPerSec);
    return sampleSpec;
}

// How long a new stream may take to start. A PipeWire server without its session manager
// accepts a stream and never starts it, and says nothing of why.
constexpr int kStreamStartMs = 2000;
constexpr const char* kStreamNotStarted =
    "the sound server accepted the stream but did not start it; is its session manager running?";

// Under the lock: waits for a new stream to be ready; throws the server's reason otherwise.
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

// ---- buffers ----------------------------------------------------------------------------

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
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
    }
    bool Failed() const { return failed_.load(std::memory_order_acquire); }
    // Under the lock: cork or uncork, waiting for the server.
    bool Cork(bool corked) {
        return Finish(d_.mainloop, pa_stream_cork(stream_, corked ? 1 : 0, StreamDone, d_.mainloop));
    }

    Data& d_;
    NotificationHub& hub_;
    std::string device_;
    pa_stream* stream_ = nullptr;
    std::atomic<bool> failed_{false};
    std::atomic<bool> ready_{false};  // set once the stream is ready; read by the mainloop thread
};

class PulsePlayBuffer : public PlayBuffer, StreamBase {
  public:
    PulsePlayBuffer(Data& d, NotificationHub& hub, const std::string& sink, const BufferDesc& desc)
        : StreamBase(d, hub, sink.empty() ? "(default output)" : sink), ring_(desc.bufferBytes) {
        const pa_sample_spec sampleSpec = SampleSpec(desc);
        Lock lock(d_.mainloop);
        if (!EnsureContext(d_)) {
            throw SoundError(DSERR_NODRIVER, "The sound server does not answer");
        }
        stream_ = pa_stream_new(d_.context, "QuillonMeter output", &sampleSpec, nullptr);
        if (stream_ == nullptr) {
            throw SoundError(DSERR_BADFORMAT, "The sound server refused the play format");
        }
        pa_stream_set_state_callback(stream_, StateCallback, this);
        pa_stream_set_write_callback(stream_, WriteCallback, this);
        // About 120 ms in the server: enough that playback keeps up (and a monitor of the
        // sink stays bit-exact), small against the seven blocks the ring is written ahead.
        pa_buffer_attr attr;
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(120 * PA_USEC_PER_MSEC, &sampleSpec));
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
            return DSERR_BUFFERLOST;
        }
        cursors.play = ring_.PlayCursor();
        cursors.write = (cursors.play + latencyBytes_.load(std::memory_order_acquire)) % ring_.Size();
        return kOk;
    }
    std::int32_t WriteBuffer(std::int32_t offset, std::int32_t bytes, const void* block,
                             std::int32_t) override {
        if (Failed()) {
            return DSERR_BUFFERLOST;
        }
        return ring_.Write(offset, bytes, block);
    }
    std::int32_t WriteSamples(std::int32_t offset, std::int32_t bytes, const double* samples,
                              bool dither) override {
        if (Failed()) {
            return DSERR_BUFFERLOST;
        }
        return ring_.WriteSamples(offset, bytes, samples, dither);
    }
    std::int32_t SetCurrentPosition(std::int32_t position) override {
        if (Failed()) {
            return DSERR_BUFFERLOST;
        }
        const std::int32_t status = ring_.SetPosition(position);
        if (status == kOk) {
            // What the server still holds came from the old position.
            Lock lock(d_.mainloop);
            Finish(d_.mainloop, pa_stream_flush(stream_, StreamDone, d_.mainloop));
        }
        return status;
    }
    std::int32_t Play(std::int32_t flags) override {
        if (Failed()) {
            return DSERR_BUFFERLOST;
        }
        if (flags != 1) {
            return DSERR_INVALIDPARAM;
        }
        Lock lock(d_.mainloop);
        ring_.SetPlaying(true);
        Fill(pa_stream_writable_size(stream_));
        return Cork(false) ? kOk : DSERR_BUFFERLOST;
    }
    std::int32_t Stop() override {
        if (Failed()) {
            return DSERR_BUFFERLOST;
        }
        Lock lock(d_.mainloop);
        ring_.SetPlaying(false);
        return Cork(true) ? kOk : DSERR_BUFFERLOST;
    }
    std::int32_t SetVolume(std::int32_t volume) override { return ring_.SetVolume(volume); }

  private:
    static void StateCallback(pa_stream* s, void* userdata) {
        auto* self = static_cast<PulsePlayBuffer*>(userdata);
        if (self->ready_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(s))) {
            self->StreamFailed(s);
        }
        Signal(self->d_.mainloop);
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
        nbytes -= nbytes % 4;
        while (nbytes > 0) {
            void* data = nullptr;
            size_t size = nbytes;
            if (pa_stream_begin_write(stream_, &data, &size) < 0 || data == nullptr) {
                return;
            }
            size = std::min(size, nbytes);
            size -= size % 4;
            if (size == 0) {
                pa_stream_cancel_write(stream_);
                return;
            }
            ring_.Render(data, static_cast<std::int32_t>(size / 4));
            pa_stream_write(stream_, data, size, nullptr, 0, PA_SEEK_RELATIVE);
            nbytes -= size;
        }
        // The server's real latency: the buffer it keeps filled from the ring (its target
        // length as negotiated) plus the sink's own delay. The stream's interpolated indexes
        // are not used: after a flush or while stale they swing by a whole buffer.
        const pa_buffer_attr* attr = pa_stream_get_buffer_attr(stream_);
        const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
        if (attr != nullptr) {
            const pa_sample_spec* sampleSpec = pa_stream_get_sample_spec(stream_);
            std::int64_t bytes = attr->tlength;
            if (timing != nullptr) {
                bytes += static_cast<std::int64_t>(pa_usec_to_bytes(timing->sink_usec, sampleSpec));
            }
            bytes = std::clamp<std::int64_t>(bytes, 0, ring_.Size() - 4);
            latencyBytes_.store(static_cast<std::int32_t>(bytes - bytes % 4), std::memory_order_release);
        }
    }

    PlayRing ring_;
    std::atomic<std::int32_t> latencyBytes_{0};
};

class PulseCaptureBuffer : public CaptureBuffer, StreamBase {
  public:
    PulseCaptureBuffer(Data& d, NotificationHub& hub, const std::string& source, const BufferDesc& desc)
        : StreamBase(d, hub, source.empty() ? "(default input)" : source), ring_(desc.bufferBytes, hub) {
        const pa_sample_spec sampleSpec = SampleSpec(desc);
        Lock lock(d_.mainloop);
        if (!EnsureContext(d_)) {
            throw SoundError(DSERR_NODRIVER, "The sound server does not answer");
        }
        stream_ = pa_stream_new(d_.context, "QuillonMeter input", &sampleSpec, nullptr);
        if (stream_ == nullptr) {
            throw SoundError(DSERR_BADFORMAT, "The sound server refused the capture format");
        }
        pa_stream_set_state_callback(stream_, StateCallback, this);
        pa_stream_set_read_callback(stream_, ReadCallback, this);
        // Pieces of 512 frames; the ring assembles them and fires at its offsets.
        pa_buffer_attr attr;
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = 512 * 4;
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
            return DSERR_BUFFERLOST;
        }
        Lock lock(d_.mainloop);
        ring_.SetRunning(true);
        return Cork(false) ? kOk : DSERR_BUFFERLOST;
    }
    std::int32_t Stop() override {
        if (Failed()) {
            return DSERR_BUFFERLOST;
        }
        Lock lock(d_.mainloop);
        ring_.SetRunning(false);
        return Cork(true) ? kOk : DSERR_BUFFERLOST;
    }
    std::int32_t ReadBuffer(std::int32_t offset, std::int32_t bytes, void* block, std::int32_t) override {
        if (Failed()) {
            return DSERR_BUFFERLOST;
        }
        return ring_.Read(offset, bytes, block);
    }
    std::int32_t ReadSamples(std::int32_t offset, std::int32_t bytes, double* samples) override {
        if (Failed()) {
            return DSERR_BUFFERLOST;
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
    static void ReadCallback(pa_stream* s, size_t, void* userdata) {
        auto* self = static_cast<PulseCaptureBuffer*>(userdata);
        static constexpr std::array<std::int16_t, 2048> kSilence{};
        while (pa_stream_readable_size(s) > 0) {
            const void* data = nullptr;
            size_t size = 0;
            if (pa_stream_peek(s, &data, &size) < 0 || size == 0) {
                return;
            }
            if (data != nullptr) {
                self->ring_.Push(static_cast<const std::int16_t*>(data), static_cast<std::int32_t>(size / 4));
            } else {
                // A hole in the recording: silence keeps the ring's timing.
                for (size_t left = size / 4; left > 0;) {
                    const size_t frames = std::min(left, kSilence.size() / 2);
                    self->ring_.Push(kSilence.data(), static_cast<std::int32_t>(frames));
                    left -= frames;
                }
            }
            pa_stream_drop(s);
        }
    }

    CaptureRing ring_;
};

// ---- devices ----------------------------------------------------------------------------

class PulseOutput : public OutputDevice {
  public:
    PulseOutput(Data& d, NotificationHub& hub, std::string sink) : d_(d), hub_(hub), sink_(std::move(sink)) {}
    void SetCooperativeLevel(std::intptr_t, std::int32_t) override {}
    OutputCaps GetCaps() override { return OutputCaps{0}; }  // the server mixes in software
    std::unique_ptr<PlayBuffer> CreateSoundBuffer(const BufferDesc& desc) override {
        CheckBufferDesc(desc);
        return std::make_unique<PulsePlayBuffer>(d_, hub_, sink_, desc);
    }

  private:
    Data& d_;
    NotificationHub& hub_;
    std::string sink_;  // empty: the server's default sink
};

class PulseCapture : public CaptureDevice {
  public:
    PulseCapture(Data& d, NotificationHub& hub, std::string source)
        : d_(d), hub_(hub), source_(std::move(source)) {}
    std::unique_ptr<CaptureBuffer> CreateCaptureBuffer(const BufferDesc& desc) override {
        CheckBufferDesc(desc);
        return std::make_unique<PulseCaptureBuffer>(d_, hub_, source_, desc);
    }

  private:
    Data& d_;
    NotificationHub& hub_;
    std::string source_;
};

}  // namespace

// ---- system -----------------------------------------------------------------------------

PulseSoundSystem::PulseSoundSystem(NotificationHub& hub, LoopbackClock cardClock, LoopbackModel cardModel,
                                   std::string server)
    : hub_(hub), card_(hub, cardClock, cardModel), data_(std::make_unique<Data>()) {
    data_->server = std::move(server);
    data_->mainloop = pa_threaded_mainloop_new();
    if (data_->mainloop != nullptr && pa_threaded_mainloop_start(data_->mainloop) < 0) {
        pa_threaded_mainloop_free(data_->mainloop);
        data_->mainloop = nullptr;
    }
}

PulseSoundSystem::~PulseSoundSystem() {
    if (data_->mainloop != nullptr) {
        {
            Lock lock(data_->mainloop);
            DropContext(*data_);
        }
        pa_threaded_mainloop_stop(data_->mainloop);
        pa_threaded_mainloop_free(data_->mainloop);
    }
}

bool PulseSoundSystem::Connected() {
    if (data_->mainloop == nullptr) {
        return false;
    }
    Lock lock(data_->mainloop);
    return EnsureContext(*data_);
}

namespace {

std::vector<DeviceEntry> ListFor(Data* d, bool output, const std::string& cardDescription) {
    const std::string_view defaultName = output ? kDefaultOutputName : kDefaultInputName;
    const std::string_view cardName = output ? kLoopbackOutputName : kLoopbackInputName;
    std::vector<DeviceEntry> entries{{DeviceGuid(defaultName),
                                      output ? kDefaultOutputDescription : kDefaultInputDescription,
                                      std::string(defaultName)}};
    if (d->mainloop != nullptr) {
        Lock lock(d->mainloop);
        if (EnsureContext(*d)) {
            for (const ServerDevice& device : ListDevices(*d, output)) {
                entries.push_back({DeviceGuid(device.name), device.description, device.name});
            }
        }
    }
    entries.push_back({DeviceGuid(cardName), cardDescription, std::string(cardName)});
    return entries;
}

// The server's name of the device with `guid`; empty for the default; nullopt when unknown.
std::optional<std::string> FindDevice(Data* d, bool output, const std::string& guid) {
    if (guid == DeviceGuid(output ? kDefaultOutputName : kDefaultInputName)) {
        return std::string();
    }
    if (d->mainloop == nullptr) {
        return std::nullopt;
    }
    Lock lock(d->mainloop);
    if (!EnsureContext(*d)) {
        return std::nullopt;
    }
    for (const ServerDevice& device : ListDevices(*d, output)) {
        if (DeviceGuid(device.name) == guid) {
            return device.name;
        }
    }
    return std::nullopt;
}

}  // namespace

std::unique_ptr<DeviceList> PulseSoundSystem::GetDSEnum() {
    return std::make_unique<DeviceTable>(ListFor(data_.get(), true, card_.OutputDescription()));
}

std::unique_ptr<DeviceList> PulseSoundSystem::GetDSCaptureEnum() {
    return std::make_unique<DeviceTable>(ListFor(data_.get(), false, card_.InputDescription()));
}

std::unique_ptr<OutputDevice> PulseSoundSystem::DirectSoundCreate(const std::string& guid) {
    if (guid == DeviceGuid(kLoopbackOutputName) || (guid == DeviceGuid(kDefaultOutputName) && !Connected())) {
        return card_.OpenOutput();
    }
    const std::optional<std::string> sink = FindDevice(data_.get(), true, guid);
    if (!sink) {
        throw SoundError(DSERR_NODRIVER, "No output device has the identifier " + guid);
    }
    return std::make_unique<PulseOutput>(*data_, hub_, *sink);
}

std::unique_ptr<CaptureDevice> PulseSoundSystem::DirectSoundCaptureCreate(const std::string& guid) {
    if (guid == DeviceGuid(kLoopbackInputName) || (guid == DeviceGuid(kDefaultInputName) && !Connected())) {
        return card_.OpenCapture();
    }
    const std::optional<std::string> source = FindDevice(data_.get(), false, guid);
    if (!source) {
        throw SoundError(DSERR_NODRIVER, "No capture device has the identifier " + guid);
    }
    return std::make_unique<PulseCapture>(*data_, hub_, *source);
}

EventHandle PulseSoundSystem::CreateEvent(EventReceiver& receiver) {
    return hub_.CreateEvent(receiver);
}

void PulseSoundSystem::DestroyEvent(EventHandle handle) {
    hub_.DestroyEvent(handle);
}

namespace {

struct ServerQuery {
    pa_threaded_mainloop* mainloop;
    std::ostringstream text;
    bool pipeWire = false;
    std::string sessionManager;  // the client name of PipeWire's session manager, when one runs
};

// PipeWire names the default device "@DEFAULT_SINK@" / "@DEFAULT_SOURCE@" (the protocol's
// aliases, which here are the program's default entries) until its session manager chooses one.
std::string DefaultDevice(const char* name, std::string_view alias) {
    if (name == nullptr || *name == '\0' || alias == name) {
        return "(none chosen)";
    }
    return name;
}

void ServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
    auto* q = static_cast<ServerQuery*>(userdata);
    if (info != nullptr) {
        const std::string name = info->server_name ? info->server_name : "";
        q->pipeWire = name.find("PipeWire") != std::string::npos;
        q->text << "Server: " << name << " " << (info->server_version ? info->server_version : "") << "\r\n"
                << "Host: " << (info->host_name ? info->host_name : "") << "\r\n"
                << "Default sink: " << DefaultDevice(info->default_sink_name, kDefaultOutputName) << "\r\n"
                << "Default source: " << DefaultDevice(info->default_source_name, kDefaultInputName) << "\r\n"
                << "Sample format: " << pa_sample_format_to_string(info->sample_spec.format) << " "
                << info->sample_spec.rate << " Hz " << int{info->sample_spec.channels} << " channels\r\n";
    }
    Signal(q->mainloop);
}

// PipeWire's session managers are clients of the server like any other.
void ClientInfo(pa_context*, const pa_client_info* info, int eol, void* userdata) {
    auto* q = static_cast<ServerQuery*>(userdata);
    if (eol == 0 && info != nullptr && q->sessionManager.empty()) {
        const char* name = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME);
        const std::string_view application = name != nullptr ? name : "";
        if (application == "WirePlumber" || application == "pipewire-media-session") {
            q->sessionManager = application;
        }
    }
    Signal(q->mainloop);
}

void CardInfo(pa_context*, const pa_card_info* info, int eol, void* userdata) {
    auto* q = static_cast<ServerQuery*>(userdata);
    if (eol == 0 && info != nullptr) {
        const char* description = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_DESCRIPTION);
        q->text << "  Card " << info->index << ": " << info->name << " (" << (description ? description : "")
                << "), driver " << (info->driver ? info->driver : "") << ", active profile "
                << (info->active_profile != nullptr ? info->active_profile->name : "none") << "\r\n";
    }
    Signal(q->mainloop);
}

}  // namespace

std::string PulseSoundSystem::DescribeServer() {
    std::ostringstream out;
    if (data_->mainloop == nullptr) {
        return "The sound server's client library could not start.\r\n";
    }
    Lock lock(data_->mainloop);
    if (!EnsureContext(*data_)) {
        return "No sound server answers (" + data_->server + ").\r\n";
    }
    ServerQuery q{data_->mainloop, {}, false, {}};
    Finish(data_->mainloop, pa_context_get_server_info(data_->context, ServerInfo, &q));
    out << q.text.str();
    if (q.pipeWire) {
        Finish(data_->mainloop, pa_context_get_client_info_list(data_->context, ClientInfo, &q));
        out << "Session manager: "
            << (q.sessionManager.empty() ? "none answers; the server starts no stream without one"
                                         : q.sessionManager + " answers")
            << "\r\n";
    } else {
        out << "Session manager: none needed (the server routes streams itself)\r\n";
    }
    out << "Protocol version: " << pa_context_get_server_protocol_version(data_->context) << "\r\n";
    out << "Sinks:\r\n";
    for (const ServerDevice& device : ListDevices(*data_, true)) {
        out << "  " << device.name << ": " << device.description << (device.card.empty() ? "" : ", card ")
            << device.card << "  " << DeviceGuid(device.name) << "\r\n";
    }
    out << "Sources:\r\n";
    for (const ServerDevice& device : ListDevices(*data_, false)) {
        out << "  " << device.name << ": " << device.description << (device.monitor ? " (monitor)" : "")
            << (device.card.empty() ? "" : ", card ") << device.card << "  " << DeviceGuid(device.name)
            << "\r\n";
    }
    ServerQuery cards{data_->mainloop, {}, false, {}};
    cards.text << "Cards:\r\n";
    Finish(data_->mainloop, pa_context_get_card_info_list(data_->context, CardInfo, &cards));
    out << cards.text.str();
    return out.str();
}

}  // namespace qm::audio
