// The sound system's device lists and devices over the server: the default entry, the
// server's sinks or sources and the built-in card, and the devices that open streams on them.

#include "audio/PulseDevices.h"

#include <map>
#include <optional>
#include <string_view>

#include "audio/DeviceTable.h"
#include "audio/PulseStreamBase.h"
#include "common/DeviceGuid.h"

namespace qm::audio {

namespace pulse {

namespace {

// Gathers the answers to one list request. It lives on ListDevices' stack: the callbacks append to
// it on the mainloop thread while the window thread waits, and both sides touch it only under the
// mainloop lock.
struct Query {
    pa_threaded_mainloop* mainloop;
    std::vector<ServerDevice> devices;
};

// libpulse calls this once per sink with `eol` 0, then a last time with `eol` non-zero and no
// info, at the end of the list or on an error. The info and its strings last only for the call, so
// they are copied into a ServerDevice.
void SinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* q = static_cast<Query*>(userdata);
    if (eol == 0 && info != nullptr) {
        // A sink without a description shows its name instead. Card index 0 is a real card and
        // becomes "0"; only PA_INVALID_INDEX becomes empty text.
        q->devices.push_back({info->name, info->description != nullptr ? info->description : info->name,
                              info->card == PA_INVALID_INDEX ? "" : std::to_string(info->card), false});
    }
    // Signalled on every call, not just the last: Finish checks the operation's state after each
    // wake, so early wakes cost nothing.
    Signal(q->mainloop);
}

// Works as SinkInfo does, but also tells monitors from real inputs: a monitor source carries the
// index of the sink it listens to, any other source PA_INVALID_INDEX.
void SourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* q = static_cast<Query*>(userdata);
    if (eol == 0 && info != nullptr) {
        q->devices.push_back({info->name, info->description != nullptr ? info->description : info->name,
                              info->card == PA_INVALID_INDEX ? "" : std::to_string(info->card),
                              info->monitor_of_sink != PA_INVALID_INDEX});
    }
    Signal(q->mainloop);
}

}  // namespace

std::vector<ServerDevice> ListDevices(Data& d, bool sinks) {
    // The address of `q` goes to the callbacks, so it must stay alive until Finish has seen the
    // operation end or has cancelled it.
    Query q{d.mainloop, {}};
    pa_operation* op = sinks ? pa_context_get_sink_info_list(d.context, SinkInfo, &q)
                             : pa_context_get_source_info_list(d.context, SourceInfo, &q);
    // The result is not checked: a request that failed or timed out gives the devices received so
    // far, perhaps none, and callers cannot tell that from a short list.
    Finish(d, op);
    return q.devices;
}

}  // namespace pulse

namespace {

using pulse::Data;
using pulse::Lock;
using pulse::ServerDevice;

// Opens no stream itself; each CreateSoundBuffer call does. It keeps references to the connection
// data and the hub, so both must outlive it.
class PulseOutput : public OutputDevice {
  public:
    PulseOutput(Data& d, NotificationHub& hub, std::string sink) : d_(d), hub_(hub), sink_(std::move(sink)) {}
    void SetCooperativeLevel(std::intptr_t, std::int32_t) override {}
    OutputCaps GetCaps() override { return OutputCaps{0}; }  // the server mixes in software
    std::unique_ptr<PlayBuffer> CreateSoundBuffer(const BufferDesc& desc) override {
        CheckBufferDesc(desc);
        return pulse::OpenPlayBuffer(d_, hub_, sink_, desc);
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
        return pulse::OpenCaptureBuffer(d_, hub_, source_, desc);
    }

  private:
    Data& d_;
    NotificationHub& hub_;
    // Empty for the server's default source; OpenCaptureBuffer then passes libpulse a null device
    // name and lets the server move the stream.
    std::string source_;
};

// Two devices of one description (two null sinks, two cards of one model) carry their
// server's name after it, so that a person can tell them apart.
void TellApartSharedDescriptions(std::vector<DeviceEntry>& entries) {
    // The counting pass must finish before any description changes. Two entries "USB Audio" named
    // "a" and "b" both count 2 and become "USB Audio (a)" and "USB Audio (b)".
    std::map<std::string, int> uses;
    for (const DeviceEntry& entry : entries) {
        ++uses[entry.description];
    }
    for (DeviceEntry& entry : entries) {
        // An entry that already shows its name, as SinkInfo's fallback does, would only repeat it.
        if (uses[entry.description] > 1 && entry.description != entry.name) {
            entry.description += " (" + entry.name + ")";
        }
    }
}

// The default entry comes first and the built-in card last, and both are listed even without a
// server. Each identifier is derived from the device's name, which is what lets FindDevice match
// it later.
std::vector<DeviceEntry> ListFor(Data* d, bool output, const std::string& cardDescription) {
    const std::string_view defaultName = output ? kDefaultOutputName : kDefaultInputName;
    const std::string_view cardName = output ? kLoopbackOutputName : kLoopbackInputName;
    std::vector<DeviceEntry> entries{{DeviceGuid(defaultName),
                                      output ? kDefaultOutputDescription : kDefaultInputDescription,
                                      std::string(defaultName)}};
    if (d->mainloop != nullptr) {
        Lock lock(d->mainloop);
        if (pulse::EnsureContext(*d)) {
            for (const ServerDevice& device : pulse::ListDevices(*d, output)) {
                entries.push_back({DeviceGuid(device.name), device.description, device.name});
            }
        }
    }
    entries.push_back({DeviceGuid(cardName), cardDescription, std::string(cardName)});
    TellApartSharedDescriptions(entries);
    return entries;
}

// The server's name of the device with `guid`; empty for the default; nullopt when unknown.
std::optional<std::string> FindDevice(Data* d, bool output, const std::string& guid) {
    // The empty string is a successful answer here, distinct from nullopt, so callers must test
    // the optional and not the text. No server is asked for it.
    if (guid == DeviceGuid(output ? kDefaultOutputName : kDefaultInputName)) {
        return std::string();
    }
    if (d->mainloop == nullptr) {
        return std::nullopt;
    }
    Lock lock(d->mainloop);
    if (!pulse::EnsureContext(*d)) {
        return std::nullopt;
    }
    // No table of identifiers is kept: the server is asked again and each name's identifier
    // compared, so a device gone since the listing ends in nullopt.
    for (const ServerDevice& device : pulse::ListDevices(*d, output)) {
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
    // The default falls back to the built-in card when not connected. This has to be settled
    // before FindDevice, which accepts the default's identifier without looking for a server.
    if (guid == DeviceGuid(kLoopbackOutputName) || (guid == DeviceGuid(kDefaultOutputName) && !Connected())) {
        return card_.OpenOutput();
    }
    const std::optional<std::string> sink = FindDevice(data_.get(), true, guid);
    // Also reached when no server answers, since FindDevice returns nullopt for that too.
    if (!sink) {
        throw SoundError(DSERR_NODRIVER, "No output device has the identifier " + guid);
    }
    return std::make_unique<PulseOutput>(*data_, hub_, *sink);
}

std::unique_ptr<CaptureDevice> PulseSoundSystem::DirectSoundCaptureCreate(const std::string& guid) {
    // The same fallback as for output: without a connection, the default input is the built-in
    // card's.
    if (guid == DeviceGuid(kLoopbackInputName) || (guid == DeviceGuid(kDefaultInputName) && !Connected())) {
        return card_.OpenCapture();
    }
    const std::optional<std::string> source = FindDevice(data_.get(), false, guid);
    if (!source) {
        throw SoundError(DSERR_NODRIVER, "No capture device has the identifier " + guid);
    }
    return std::make_unique<PulseCapture>(*data_, hub_, *source);
}

}  // namespace qm::audio
