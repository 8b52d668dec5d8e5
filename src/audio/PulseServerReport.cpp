// The diagnostics report's text about the server: its name and defaults, PipeWire's session
// manager, the sinks, sources and cards.

#include <sstream>
#include <string_view>

#include "audio/PulseDevices.h"
#include "common/DeviceGuid.h"

namespace qm::audio {

namespace {

using pulse::Signal;

// What the callbacks fill in while DescribeServer waits. It lives on that method's stack, and its
// text is read only after Finish has returned.
struct ServerQuery {
    pa_threaded_mainloop* mainloop;
    std::ostringstream text;
    bool pipeWire = false;
    std::string sessionManager;  // the client name of PipeWire's session manager, when one runs
};

// PipeWire names the default device "@DEFAULT_SINK@" / "@DEFAULT_SOURCE@" (the protocol's
// aliases, which here are the program's default entries) until its session manager chooses one.
std::string DefaultDevice(const char* name, std::string_view alias) {
    // Null is tested first because a string_view cannot be compared with a null pointer. The last
    // test compares characters, not addresses.
    if (name == nullptr || *name == '\0' || alias == name) {
        return "(none chosen)";
    }
    return name;
}

// Called once for the request, with null info when it failed; nothing is then added to the text.
void ServerInfo(pa_context*, const pa_server_info* info, void* userdata) {
    auto* q = static_cast<ServerQuery*>(userdata);
    if (info != nullptr) {
        const std::string name = info->server_name ? info->server_name : "";
        // PipeWire's server mentions itself inside a longer name, so the name is searched and not
        // compared whole.
        q->pipeWire = name.find("PipeWire") != std::string::npos;
        // The channel count is a single byte, which a stream would print as a character; int{}
        // makes it a number.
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
    // The first session manager found is kept, and later clients are passed over.
    if (eol == 0 && info != nullptr && q->sessionManager.empty()) {
        const char* name = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME);
        // A client need not give an application name; null becomes empty text, which matches
        // neither manager.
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
        // The card info has no description field of its own, so the text comes from the property
        // list and may be absent.
        const char* description = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_DESCRIPTION);
        q->text << "  Card " << info->index << ": " << info->name << " (" << (description ? description : "")
                << "), driver " << (info->driver ? info->driver : "") << ", active profile "
                << (info->active_profile != nullptr ? info->active_profile->name : "none") << "\r\n";
    }
    Signal(q->mainloop);
}

}  // namespace

// Builds the report section by section, each from its own request. A request that times out marks
// the connection stalled, so those after it fail at once and leave their sections empty: the
// report waits out the answer limit at most once after connecting.
std::string PulseSoundSystem::DescribeServer() {
    std::ostringstream out;
    if (data_->mainloop == nullptr) {
        return "The sound server's client library could not start.\r\n";
    }
    // Held to the end, as Finish and ListDevices require, and it keeps the context in place
    // between the requests.
    pulse::Lock lock(data_->mainloop);
    if (!pulse::EnsureContext(*data_)) {
        return "No sound server answers (" + data_->server + ").\r\n";
    }
    ServerQuery q{data_->mainloop, {}, false, {}};
    // Must finish before the next lines, which read both the text and the `pipeWire` flag that
    // ServerInfo sets.
    pulse::Finish(*data_, pa_context_get_server_info(data_->context, ServerInfo, &q));
    out << q.text.str();
    if (q.pipeWire) {
        // Asked only of PipeWire. The same query is reused, but ClientInfo sets just
        // `sessionManager`, so the text already printed is not touched.
        pulse::Finish(*data_, pa_context_get_client_info_list(data_->context, ClientInfo, &q));
        out << "Session manager: "
            << (q.sessionManager.empty() ? "none answers; the server starts no stream without one"
                                         : q.sessionManager + " answers")
            << "\r\n";
    } else {
        out << "Session manager: none needed (the server routes streams itself)\r\n";
    }
    out << "Protocol version: " << pa_context_get_server_protocol_version(data_->context) << "\r\n";
    out << "Sinks:\r\n";
    for (const pulse::ServerDevice& device : pulse::ListDevices(*data_, true)) {
        // The identifier at the end is the one ListFor gives the same device, so a line here can
        // be matched to an entry in the device list. The card part is left out when the sink has
        // none.
        out << "  " << device.name << ": " << device.description << (device.card.empty() ? "" : ", card ")
            << device.card << "  " << DeviceGuid(device.name) << "\r\n";
    }
    out << "Sources:\r\n";
    for (const pulse::ServerDevice& device : pulse::ListDevices(*data_, false)) {
        out << "  " << device.name << ": " << device.description << (device.monitor ? " (monitor)" : "")
            << (device.card.empty() ? "" : ", card ") << device.card << "  " << DeviceGuid(device.name)
            << "\r\n";
    }
    // A fresh query, because `q` still holds the server's lines and would print them twice.
    ServerQuery cards{data_->mainloop, {}, false, {}};
    cards.text << "Cards:\r\n";
    // CardInfo appends below the heading already in the text, so with no cards or no answer the
    // heading stands alone.
    pulse::Finish(*data_, pa_context_get_card_info_list(data_->context, CardInfo, &cards));
    out << cards.text.str();
    return out.str();
}

}  // namespace qm::audio
