/*
 * Finds endpoints by identifier fragment, activates their volume and topology, and keeps the
 * resulting controls, names and startup levels in one shared LibraryState. FindEndpoint records
 * the match there, OpenEndpoint fetches the endpoint again by that identifier, and the playback,
 * microphone and line paths hand its topology to TopologyLookup. Each path clears the current
 * identifier when done, while the last name stays for the caller to copy before the next match
 * overwrites it. Closing writes the startup levels back before the controls are released.
 */
#include "endpointlib/EndpointLibrary.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "endpointlib/NameText.h"
#include "endpointlib/TopologyLookup.h"

namespace tarvi {
namespace {

constexpr std::int32_t kPlaybackFailed = 1;
constexpr std::int32_t kMicFailed = 3;
constexpr std::int32_t kLineFailed = 6;

// A name copy as the state keeps it: at most kNameCapacity bytes; no name stays no name.
std::optional<std::string> BoundedCopy(const std::optional<std::string>& name) {
    if (!name) {
        return std::nullopt;
    }
    return name->substr(0, std::min(name->size(), kNameCapacity));
}

// Copies the terminator too, so the buffer needs text.size() + 1 bytes.
void CopyOut(const std::string& text, char* buffer) {
    std::memcpy(buffer, text.c_str(), text.size() + 1);
}

}  // namespace

// levels_ is constructed from state_, so state_ must stay declared before it in the class.
EndpointLibrary::EndpointLibrary(EndpointPlatform& platform) : platform_(platform), levels_(state_) {}

EndpointLibrary::~EndpointLibrary() = default;

// Keeps the match's name and identifier in the state, not the endpoint object. A failed search
// leaves the state as it was, including the name of an earlier match.
int EndpointLibrary::FindEndpoint(std::string_view fragment, DataFlow flow) {
    std::shared_ptr<DeviceEnumerator> enumerator;
    if (!Succeeded(platform_.CreateEnumerator(enumerator)) || !enumerator) {
        return -1;
    }
    std::vector<std::shared_ptr<Endpoint>> endpoints;
    if (!Succeeded(enumerator->EnumActiveEndpoints(flow, endpoints)) || endpoints.empty()) {
        return -1;
    }
    const std::u16string wanted = LowerCase(DecodeNarrow(fragment));
    for (const auto& endpoint : endpoints) {
        std::u16string name;
        std::u16string id;
        // An endpoint whose name or identifier cannot be read is passed over, and the search goes
        // on.
        if (!endpoint || !Succeeded(endpoint->GetFriendlyName(name)) || !Succeeded(endpoint->GetId(id))) {
            continue;
        }
        if (LowerCase(id).find(wanted) != std::u16string::npos) {
            state_.lastName = NarrowName(name);
            state_.currentEndpointId = id;
            // Set by the match alone, even if activation fails later; CloseSoundCard does nothing
            // unless it is set.
            state_.isOpen = true;
            return 0;
        }
    }
    return -1;
}

int EndpointLibrary::OpenEndpoint(DataFlow flow, std::string_view fragment,
                                  std::shared_ptr<DeviceTopology>& topology,
                                  std::shared_ptr<EndpointVolume>& volume) {
    if (FindEndpoint(fragment, flow) != 0 || !state_.currentEndpointId) {
        return 1;
    }
    std::shared_ptr<DeviceEnumerator> enumerator;
    if (!Succeeded(platform_.CreateEnumerator(enumerator)) || !enumerator) {
        return 1;
    }
    std::shared_ptr<Endpoint> endpoint;
    if (!Succeeded(enumerator->GetEndpoint(*state_.currentEndpointId, endpoint)) || !endpoint) {
        return 1;
    }
    std::shared_ptr<DeviceTopology> foundTopology;
    // A missing topology is no failure here: `topology` stays as the caller passed it, and the
    // result depends on the volume below. Callers test the pointer themselves.
    if (Succeeded(endpoint->ActivateTopology(foundTopology))) {
        topology = foundTopology;
    }
    std::shared_ptr<EndpointVolume> foundVolume;
    if (!Succeeded(endpoint->ActivateVolume(foundVolume)) || !foundVolume) {
        return 1;
    }
    volume = foundVolume;
    return 0;
}

// Returns the result of the topology lookup, or 1 when the endpoint has no topology, even though
// its volume then stays in the state.
int EndpointLibrary::OpenPlaybackPath(std::string_view fragment) {
    std::shared_ptr<DeviceTopology> topology;
    int result = 1;
    if (OpenEndpoint(DataFlow::kPlayback, fragment, topology, state_.playbackVolume) == 0) {
        result = topology ? TopologyLookup(state_).ReadPlayback(*topology) : 1;
        if (!topology && state_.playbackVolume) {
            // Without a topology the endpoint volume is still used and so must be put back at
            // close: record its level and mute now.
            float master = 0.0f;
            bool muted = false;
            if (Succeeded(state_.playbackVolume->GetMasterLevel(master)) &&
                Succeeded(state_.playbackVolume->GetMute(muted))) {
                state_.startup.masterDb = master;
                state_.startup.masterMute = muted ? 1 : 0;
            }
        }
    }
    state_.currentEndpointId.reset();
    return result;
}

// Without a topology the result stays 1, yet the volume is kept and its level recorded as the
// startup level. micVolume is not null there, because OpenEndpoint returns 0 just after setting
// it.
int EndpointLibrary::OpenMicPath(std::string_view fragment) {
    std::shared_ptr<DeviceTopology> topology;
    int result = 1;
    if (OpenEndpoint(DataFlow::kCapture, fragment, topology, state_.micVolume) == 0) {
        if (topology) {
            result = TopologyLookup(state_).ReadMicrophone(*topology);
        } else if (float level = 0.0f; Succeeded(state_.micVolume->GetMasterLevel(level))) {
            state_.startup.micRecordDb = level;
        }
    }
    state_.currentEndpointId.reset();
    return result;
}

// Works as OpenMicPath does, but with the line's volume, startup level and lookup; both search the
// capture endpoints.
int EndpointLibrary::OpenLinePath(std::string_view fragment) {
    std::shared_ptr<DeviceTopology> topology;
    int result = 1;
    if (OpenEndpoint(DataFlow::kCapture, fragment, topology, state_.lineVolume) == 0) {
        if (topology) {
            result = TopologyLookup(state_).ReadLine(*topology);
        } else if (float level = 0.0f; Succeeded(state_.lineVolume->GetMasterLevel(level))) {
            state_.startup.lineRecordDb = level;
        }
    }
    state_.currentEndpointId.reset();
    return result;
}

std::int32_t EndpointLibrary::OpenSoundCard(std::string_view playbackId, std::string_view micId,
                                            std::string_view lineId) {
    state_.ReleaseControls();
    std::int32_t failed = 0;
    if (!playbackId.empty()) {
        if (OpenPlaybackPath(playbackId) == 0) {
            state_.playbackName = BoundedCopy(state_.lastName);
        } else {
            failed ^= kPlaybackFailed;
        }
    }
    if (!micId.empty()) {
        if (OpenMicPath(micId) == 0) {
            state_.micName = BoundedCopy(state_.lastName);
        } else {
            failed ^= kMicFailed;
        }
    }
    if (!lineId.empty()) {
        if (OpenLinePath(lineId) == 0) {
            state_.lineName = BoundedCopy(state_.lastName);
        } else {
            failed ^= kLineFailed;
        }
    }
    return failed;
}

std::string EndpointLibrary::DefaultEndpointId(DeviceEnumerator* enumerator, DataFlow flow) {
    if (!enumerator) {
        return {};
    }
    std::shared_ptr<Endpoint> endpoint;
    std::u16string id;
    if (!Succeeded(enumerator->GetDefaultEndpoint(flow, endpoint)) || !endpoint ||
        !Succeeded(endpoint->GetId(id))) {
        return {};
    }
    return EncodeNarrow(id, kNameCapacity);
}

// Opens the default playback endpoint, then the default capture endpoint as microphone or line,
// judged by its name. A failed playback path is not reported: the return value tells just whether
// the capture endpoint was matched.
std::int32_t EndpointLibrary::OpenDefaultDevices() {
    state_.ReleaseControls();
    std::string playbackId;
    std::string captureId;
    {
        std::shared_ptr<DeviceEnumerator> enumerator;
        if (Succeeded(platform_.CreateEnumerator(enumerator))) {
            playbackId = DefaultEndpointId(enumerator.get(), DataFlow::kPlayback);
            captureId = DefaultEndpointId(enumerator.get(), DataFlow::kCapture);
        }
    }
    OpenPlaybackPath(playbackId);
    state_.playbackName = BoundedCopy(state_.lastName);

    // This match serves to learn the name; the path opened below matches the same fragment again.
    if (FindEndpoint(captureId, DataFlow::kCapture) != 0) {
        return 1;
    }
    state_.currentEndpointId.reset();
    std::string upper = state_.lastName.value_or(std::string());
    // Upper case makes the test below ignore case: "Front Mic" becomes "FRONT MIC", which contains
    // "MIC". The next successful match puts the name back in its own case.
    UpperCaseInPlace(upper);
    state_.lastName = upper;
    if (upper.find("MIC") != std::string::npos && OpenMicPath(captureId) == 0) {
        state_.lineName.reset();
        state_.micName = BoundedCopy(state_.lastName);
        return 0;
    }
    // Also reached when the name contains "MIC" but the microphone path failed, so the endpoint is
    // then tried as a line.
    if (OpenLinePath(captureId) == 0) {
        state_.lineName = BoundedCopy(state_.lastName);
    }
    return 0;
}

std::int32_t EndpointLibrary::CloseSoundCard() {
    if (!state_.isOpen) {
        return 0;
    }
    // Must come before ReleaseControls, since the levels are written back through the controls
    // held in the state.
    levels_.RestoreStartupLevels();
    state_.lastName.reset();
    state_.playbackName.reset();
    state_.lineName.reset();
    state_.micName.reset();
    state_.currentEndpointId.reset();
    state_.ReleaseControls();
    state_.isOpen = false;
    return 0;
}

// The buffers come in the order playback, line, microphone, while OpenSoundCard takes playback,
// microphone, line.
void EndpointLibrary::GetDeviceNames(char* playbackBuffer, char* lineBuffer, char* micBuffer) const {
    if (state_.playbackName && playbackBuffer) {
        CopyOut(*state_.playbackName, playbackBuffer);
    }
    if (state_.lineName && lineBuffer) {
        CopyOut(*state_.lineName, lineBuffer);
    }
    if (state_.micName && micBuffer) {
        CopyOut(*state_.micName, micBuffer);
    }
}

// An empty list is a success with 0 devices; on failure `count` is left alone.
std::int32_t EndpointLibrary::CountDevices(DataFlow flow, std::int32_t& count) {
    std::shared_ptr<DeviceEnumerator> enumerator;
    if (!Succeeded(platform_.CreateEnumerator(enumerator)) || !enumerator) {
        return 1;
    }
    std::vector<std::shared_ptr<Endpoint>> endpoints;
    if (!Succeeded(enumerator->EnumActiveEndpoints(flow, endpoints))) {
        return 1;
    }
    count = static_cast<std::int32_t>(endpoints.size());
    return 0;
}

std::int32_t EndpointLibrary::GetNumberPlayDevices(std::int32_t& count) {
    return CountDevices(DataFlow::kPlayback, count);
}

std::int32_t EndpointLibrary::GetNumberRecordDevices(std::int32_t& count) {
    return CountDevices(DataFlow::kCapture, count);
}

// Gives 0 when the endpoint was described, 1 when `index` is past the end and -1 on a platform
// failure.
std::int32_t EndpointLibrary::DescribeDevice(DataFlow flow, std::uint32_t index, char* name, char* id,
                                             std::int32_t& count) {
    std::shared_ptr<DeviceEnumerator> enumerator;
    if (!Succeeded(platform_.CreateEnumerator(enumerator)) || !enumerator) {
        return -1;
    }
    std::vector<std::shared_ptr<Endpoint>> endpoints;
    if (!Succeeded(enumerator->EnumActiveEndpoints(flow, endpoints))) {
        return -1;
    }
    // Set before the range check, because GetRecordDevice hands the count out when the index is
    // too large.
    count = static_cast<std::int32_t>(endpoints.size());
    if (index >= endpoints.size()) {
        return 1;
    }
    std::u16string friendly;
    std::u16string identifier;
    const auto& endpoint = endpoints[index];
    // Both texts are read before either is copied, so a failure leaves both buffers untouched.
    if (!endpoint || !Succeeded(endpoint->GetFriendlyName(friendly)) ||
        !Succeeded(endpoint->GetId(identifier))) {
        return -1;
    }
    if (name) {
        // The caller's buffer holds a name as long as the library's own ones and a terminator.
        CopyOut(NarrowName(friendly).substr(0, kNameCapacity), name);
    }
    if (id) {
        CopyOut(EncodeNarrow(identifier, kNameCapacity), id);
    }
    return 0;
}

std::int32_t EndpointLibrary::GetPlayBackDevice(std::uint32_t index, char* name, char* id) {
    std::int32_t count = 0;
    const std::int32_t r = DescribeDevice(DataFlow::kPlayback, index, name, id, count);
    return r == 0 ? 0 : -1;
}

std::int32_t EndpointLibrary::GetRecordDevice(std::uint32_t index, char* name, char* id) {
    std::int32_t count = 0;
    const std::int32_t r = DescribeDevice(DataFlow::kCapture, index, name, id, count);
    // With 3 active endpoints, index 3 gives 3, so the caller learns the count; GetPlayBackDevice
    // gives -1 in that case.
    if (r == 1) {
        return count;
    }
    return r == 0 ? 0 : -1;
}

// A local volume takes the result, so a failed open leaves the slot empty. Without a topology the
// result is 1 although the volume is kept in the slot.
std::int32_t EndpointLibrary::OpenVirtual_1(std::string_view idFragment) {
    state_.virtualVolume.reset();
    std::shared_ptr<DeviceTopology> topology;
    std::shared_ptr<EndpointVolume> volume;
    const int r = OpenEndpoint(DataFlow::kPlayback, idFragment, topology, volume);
    state_.currentEndpointId.reset();
    if (r != 0) {
        return 1;
    }
    state_.virtualVolume = volume;
    return topology ? 0 : 1;
}

// Drops just the virtual slot; the other paths and isOpen are untouched, and no level is written
// back.
std::int32_t EndpointLibrary::CloseVirtual_1() {
    state_.virtualVolume.reset();
    return 0;
}

}  // namespace tarvi
