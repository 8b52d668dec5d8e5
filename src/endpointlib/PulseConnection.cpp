/*
 * Turns libpulse's callback interface into blocking calls. Each query or change starts an
 * operation that points at a request or flag on the caller's stack, then hands the operation to
 * Wait, which runs the main loop until the callbacks have filled that variable or the limit
 * passes. The loop advances just during such a call, so connection changes go unnoticed between
 * calls. The loop, the context and the stalled flag sit in Data; once stalled is set nothing
 * clears it, and a new connection has to come from Connect.
 */
#include "endpointlib/PulseConnection.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string_view>
#include <type_traits>

#include "common/DeviceGuid.h"

namespace tarvi {
namespace {

using Clock = std::chrono::steady_clock;
// Time limits for a server that accepted the connection but does not answer.
constexpr std::chrono::milliseconds kConnectLimit{3000};
constexpr std::chrono::milliseconds kOperationLimit{3000};
// Longest single wait inside the loop, in microseconds.
constexpr int kPollSlice = 50000;

// Copies the server's strings and volumes, because libpulse keeps them valid only during the
// callback. The caller must set isMonitor first: a monitor keeps alsaCard at -1 whatever its
// properties say.
void FillInfo(PulseDeviceInfo& info, const char* name, const char* description, const pa_cvolume& volume,
              int mute, const pa_proplist* properties, const void* activePort, int portAvailable) {
    info.name = name ? name : "";
    info.description = description ? description : info.name;
    info.volume.assign(volume.values, volume.values + volume.channels);
    info.muted = mute != 0;
    // Only a port known to be unplugged makes a device unavailable; a device without an active
    // port, or with a port of unknown state, counts as available.
    info.available = !(activePort && portAvailable == PA_PORT_AVAILABLE_NO);
    info.alsaCard = -1;
    const char* api = properties ? pa_proplist_gets(properties, PA_PROP_DEVICE_API) : nullptr;
    const char* card = properties ? pa_proplist_gets(properties, "alsa.card") : nullptr;
    if (!info.isMonitor && api && card && std::strcmp(api, "alsa") == 0) {
        char* end = nullptr;
        const long number = std::strtol(card, &end, 10);
        // The whole text has to be a number: "2" gives card 2, while "2x" and an empty text leave
        // -1. The upper bound also keeps the cast to int in range.
        if (end != card && *end == '\0' && number >= 0 && number < 1000) {
            info.alsaCard = static_cast<int>(number);
        }
    }
}

struct ListRequest {
    std::vector<PulseDeviceInfo>* devices = nullptr;
    bool failed = false;
};

// Collects one sink or source of a list; the server calls it once per device, then once with
// eol set.
template <typename DeviceInfo>
void DeviceCallback(pa_context*, const DeviceInfo* i, int eol, void* userdata) {
    auto* request = static_cast<ListRequest*>(userdata);
    // A server error, such as an unknown device name, arrives here while the operation still ends
    // as done, so this flag is what tells the failure from an empty list.
    if (eol < 0) {
        request->failed = true;
        return;
    }
    if (eol > 0 || !i) {
        return;
    }
    PulseDeviceInfo info;
    // Resolved at compile time because pa_sink_info has no monitor_of_sink member. It has to come
    // before FillInfo, which reads isMonitor.
    if constexpr (std::is_same_v<DeviceInfo, pa_source_info>) {
        info.isSource = true;
        info.isMonitor = i->monitor_of_sink != PA_INVALID_INDEX;
    }
    FillInfo(info, i->name, i->description, i->volume, i->mute, i->proplist, i->active_port,
             i->active_port ? i->active_port->available : PA_PORT_AVAILABLE_UNKNOWN);
    request->devices->push_back(std::move(info));
}

void SinkCallback(pa_context* context, const pa_sink_info* i, int eol, void* userdata) {
    DeviceCallback(context, i, eol, userdata);
}

void SourceCallback(pa_context* context, const pa_source_info* i, int eol, void* userdata) {
    DeviceCallback(context, i, eol, userdata);
}

// The done flag separates a server that answered with no defaults, where both names are empty,
// from one that gave no answer.
struct DefaultsRequest {
    std::string sink;
    std::string source;
    bool done = false;
};

// PipeWire names the default devices by the protocol's aliases until its session manager
// has chosen them: then the server has none.
std::string DefaultName(const char* name, std::string_view alias) {
    // The null test must come first, since comparing a null pointer with the alias would read
    // through it.
    return name == nullptr || alias == name ? std::string() : std::string(name);
}

void ServerCallback(pa_context*, const pa_server_info* i, void* userdata) {
    auto* request = static_cast<DefaultsRequest*>(userdata);
    if (i) {
        request->sink = DefaultName(i->default_sink_name, qm::kDefaultOutputName);
        request->source = DefaultName(i->default_source_name, qm::kDefaultInputName);
        request->done = true;
    }
}

void SuccessCallback(pa_context*, int success, void* userdata) {
    *static_cast<int*>(userdata) = success;
}

}  // namespace

struct PulseConnection::Data {
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    // A request passed its time limit: the server does not answer, and the connection counts
    // as dead, so that the requests after it (a shutdown gives back some thirteen levels) fail
    // at once instead of each waiting out the limit.
    bool stalled = false;

    // The context goes before the loop whose API it uses. The null checks cover a Connect that
    // gave up halfway.
    ~Data() {
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop) {
            pa_mainloop_free(loop);
        }
    }

    // A context that is still connecting counts as alive, which lets Connect wait through RunUntil
    // before the context is ready.
    bool Alive() const {
        const pa_context_state_t state = pa_context_get_state(context);
        return !stalled && state != PA_CONTEXT_FAILED && state != PA_CONTEXT_TERMINATED;
    }

    // Runs the loop until `done` or the limit; false when the limit passed (the connection
    // counts as dead from then on) or the connection died.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (!done()) {
            if (!Alive()) {
                return false;
            }
            if (Clock::now() > deadline) {
                stalled = true;
                return false;
            }
            // Dispatch is where the callbacks run. The poll slice returns control from a silent
            // server, so a 3000 ms limit is noticed about 50 ms late at most. A loop error returns
            // false without marking the connection stalled.
            if (pa_mainloop_prepare(loop, kPollSlice) < 0 || pa_mainloop_poll(loop) < 0 ||
                pa_mainloop_dispatch(loop) < 0) {
                return false;
            }
        }
        return true;
    }

    // Waits for an operation; on a timeout the operation is cancelled, so its callback can no
    // longer touch the caller's request.
    bool Wait(pa_operation* operation) {
        // libpulse gives a null operation when the request could not be started. Otherwise this
        // function takes over the caller's reference and releases it below.
        if (!operation) {
            return false;
        }
        const bool finished =
            RunUntil([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; },
                     kOperationLimit);
        if (!finished) {
            pa_operation_cancel(operation);
        }
        // An operation also stops running when it is cancelled, for instance because the
        // connection failed, so the end of the wait alone does not prove success. The state must
        // be read before the reference is dropped.
        const bool ok = finished && pa_operation_get_state(operation) == PA_OPERATION_DONE;
        pa_operation_unref(operation);
        return ok;
    }
};

PulseConnection::PulseConnection(std::unique_ptr<Data> data) : d_(std::move(data)) {}

PulseConnection::~PulseConnection() = default;

std::shared_ptr<PulseConnection> PulseConnection::Connect() {
    auto data = std::make_unique<Data>();
    data->loop = pa_mainloop_new();
    if (!data->loop) {
        return nullptr;
    }
    data->context = pa_context_new(pa_mainloop_get_api(data->loop), "TarviVista");
    if (!data->context) {
        return nullptr;
    }
    if (pa_context_connect(data->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return nullptr;
    }
    pa_context* context = data->context;
    if (!data->RunUntil([context] { return pa_context_get_state(context) == PA_CONTEXT_READY; },
                        kConnectLimit)) {
        return nullptr;
    }
    // The constructor is private, so std::make_shared cannot reach it.
    return std::shared_ptr<PulseConnection>(new PulseConnection(std::move(data)));
}

bool PulseConnection::Ready() const {
    return !d_->stalled && pa_context_get_state(d_->context) == PA_CONTEXT_READY;
}

// After a failure the vector may still hold the devices that arrived before it, so the result has
// to be checked before the list is used.
bool PulseConnection::ListDevices(bool sources, std::vector<PulseDeviceInfo>& devices) {
    devices.clear();
    ListRequest request;
    request.devices = &devices;
    pa_operation* op = sources ? pa_context_get_source_info_list(d_->context, SourceCallback, &request)
                               : pa_context_get_sink_info_list(d_->context, SinkCallback, &request);
    return d_->Wait(op) && !request.failed;
}

// A lookup by name answers through the same callbacks as a list, with one entry before the end
// mark. The output is left unchanged on failure.
bool PulseConnection::GetDevice(bool source, const std::string& name, PulseDeviceInfo& device) {
    std::vector<PulseDeviceInfo> found;
    ListRequest request;
    request.devices = &found;
    pa_operation* op =
        source ? pa_context_get_source_info_by_name(d_->context, name.c_str(), SourceCallback, &request)
               : pa_context_get_sink_info_by_name(d_->context, name.c_str(), SinkCallback, &request);
    if (!d_->Wait(op) || request.failed || found.empty()) {
        return false;
    }
    device = std::move(found.front());
    return true;
}

bool PulseConnection::ServerDefaults(std::string& defaultSink, std::string& defaultSource) {
    DefaultsRequest request;
    if (!d_->Wait(pa_context_get_server_info(d_->context, ServerCallback, &request)) || !request.done) {
        return false;
    }
    defaultSink = request.sink;
    defaultSource = request.source;
    return true;
}

bool PulseConnection::SetVolume(bool source, const std::string& name,
                                const std::vector<std::uint32_t>& volume) {
    // cv.values has room for PA_CHANNELS_MAX entries, so a longer vector would write past its end;
    // the bound also makes the narrowing to 8 bits lossless.
    if (volume.empty() || volume.size() > PA_CHANNELS_MAX) {
        return false;
    }
    pa_cvolume cv;
    pa_cvolume_init(&cv);
    cv.channels = static_cast<std::uint8_t>(volume.size());
    for (std::size_t ch = 0; ch < volume.size(); ++ch) {
        cv.values[ch] = volume[ch];
    }
    if (!pa_cvolume_valid(&cv)) {
        return false;
    }
    // The operation can complete although the server refused the change, so both the wait and this
    // flag are checked. Starting at 0 makes a callback that never ran count as a refusal.
    int success = 0;
    pa_operation* op =
        source
            ? pa_context_set_source_volume_by_name(d_->context, name.c_str(), &cv, SuccessCallback, &success)
            : pa_context_set_sink_volume_by_name(d_->context, name.c_str(), &cv, SuccessCallback, &success);
    return d_->Wait(op) && success != 0;
}

bool PulseConnection::SetMute(bool source, const std::string& name, bool muted) {
    int success = 0;
    pa_operation* op = source ? pa_context_set_source_mute_by_name(d_->context, name.c_str(), muted ? 1 : 0,
                                                                   SuccessCallback, &success)
                              : pa_context_set_sink_mute_by_name(d_->context, name.c_str(), muted ? 1 : 0,
                                                                 SuccessCallback, &success);
    return d_->Wait(op) && success != 0;
}

}  // namespace tarvi
