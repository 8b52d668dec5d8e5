#pragma once
// The platform seen by the endpoint library: active audio endpoints per data flow, their
// endpoint volume, and their device topology of connectors and parts with per-part controls.
// The library's logic is written against these interfaces only; the real platform (sound
// server and ALSA mixer), the built-in loopback card and the tests' fake platforms implement
// them. Objects are shared: whoever holds a pointer keeps the object (and what it needs,
// such as a server connection) alive. All calls happen on the caller's one thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvi {

// Result of a platform call: 0 (or any non-negative value) is success, a negative value names
// the failure. Failures from the operating system carry its error number in the low 16 bits
// (0x8007xxxx), so a refused write of a read-only control (EPERM) is 0x80070001.
using Result = std::int32_t;

inline constexpr Result kOk = 0;
inline constexpr Result kFail = static_cast<Result>(0x80004005u);
inline constexpr Result kNoInterface = static_cast<Result>(0x80004002u);
inline constexpr Result kInvalidArgument = static_cast<Result>(0x80070057u);
inline constexpr Result kNotFound = static_cast<Result>(0x80070490u);
inline constexpr Result kInvalidFunction = static_cast<Result>(0x80070001u);

inline constexpr bool Succeeded(Result r) {
    return r >= 0;
}
inline constexpr Result ResultFromErrno(int errorNumber) {
    return static_cast<Result>(0x80070000u | (static_cast<std::uint32_t>(errorNumber) & 0xFFFFu));
}

enum class DataFlow : int { kPlayback = 0, kCapture = 1 };

// A per-channel level in dB: the volume-level part control and the three tone controls.
class LevelControl {
  public:
    virtual ~LevelControl() = default;
    virtual Result GetChannelCount(std::uint32_t& count) = 0;
    virtual Result GetLevelRange(std::uint32_t channel, float& minDb, float& maxDb, float& stepDb) = 0;
    virtual Result GetLevel(std::uint32_t channel, float& db) = 0;
    virtual Result SetLevel(std::uint32_t channel, float db) = 0;
};

// An on/off part control: a mute, an automatic gain control or a loudness switch.
class SwitchControl {
  public:
    virtual ~SwitchControl() = default;
    virtual Result GetState(bool& on) = 0;
    virtual Result SetState(bool on) = 0;
};

enum class LevelKind { kVolume, kBass, kMidrange, kTreble };
enum class SwitchKind { kMute, kAutoGainControl, kLoudness };

class Part;
class DeviceTopology;

class PartsList {
  public:
    virtual ~PartsList() = default;
    virtual Result GetCount(std::uint32_t& count) = 0;
    virtual Result GetPart(std::uint32_t index, std::shared_ptr<Part>& part) = 0;
};

// A node of a device topology. Incoming parts lie towards the sound source, outgoing parts
// towards the sink of the signal. Activation fails with kNoInterface when the part has no
// control of that kind.
class Part {
  public:
    virtual ~Part() = default;
    virtual Result GetName(std::u16string& name) = 0;
    virtual Result EnumPartsIncoming(std::shared_ptr<PartsList>& list) = 0;
    virtual Result EnumPartsOutgoing(std::shared_ptr<PartsList>& list) = 0;
    virtual Result ActivateLevel(LevelKind kind, std::shared_ptr<LevelControl>& control) = 0;
    virtual Result ActivateSwitch(SwitchKind kind, std::shared_ptr<SwitchControl>& control) = 0;
    // The device topology this part belongs to.
    virtual Result GetTopologyObject(std::shared_ptr<DeviceTopology>& topology) = 0;
};

// A connector joins two device topologies (an endpoint's and its adapter's); it is also a part
// of its own topology.
class Connector {
  public:
    virtual ~Connector() = default;
    virtual Result GetConnectedTo(std::shared_ptr<Connector>& other) = 0;
    virtual Result GetPart(std::shared_ptr<Part>& part) = 0;
};

class DeviceTopology {
  public:
    virtual ~DeviceTopology() = default;
    virtual Result GetConnectorCount(std::uint32_t& count) = 0;
    virtual Result GetConnector(std::uint32_t index, std::shared_ptr<Connector>& connector) = 0;
};

// The endpoint's own volume: a master level and per-channel levels in dB, and a mute.
class EndpointVolume {
  public:
    virtual ~EndpointVolume() = default;
    virtual Result GetChannelCount(std::uint32_t& count) = 0;
    virtual Result GetVolumeRange(float& minDb, float& maxDb, float& stepDb) = 0;
    virtual Result GetMasterLevel(float& db) = 0;
    virtual Result SetMasterLevel(float db) = 0;
    virtual Result GetChannelLevel(std::uint32_t channel, float& db) = 0;
    virtual Result SetChannelLevel(std::uint32_t channel, float db) = 0;
    virtual Result GetMute(bool& muted) = 0;
    virtual Result SetMute(bool muted) = 0;
};

class Endpoint {
  public:
    virtual ~Endpoint() = default;
    virtual Result GetId(std::u16string& id) = 0;
    virtual Result GetFriendlyName(std::u16string& name) = 0;
    virtual Result ActivateTopology(std::shared_ptr<DeviceTopology>& topology) = 0;
    virtual Result ActivateVolume(std::shared_ptr<EndpointVolume>& volume) = 0;
};

class DeviceEnumerator {
  public:
    virtual ~DeviceEnumerator() = default;
    // The active endpoints of `flow`, in the platform's order.
    virtual Result EnumActiveEndpoints(DataFlow flow, std::vector<std::shared_ptr<Endpoint>>& endpoints) = 0;
    virtual Result GetEndpoint(const std::u16string& id, std::shared_ptr<Endpoint>& endpoint) = 0;
    virtual Result GetDefaultEndpoint(DataFlow flow, std::shared_ptr<Endpoint>& endpoint) = 0;
};

class EndpointPlatform {
  public:
    virtual ~EndpointPlatform() = default;
    // A new enumerator for one operation; fails when the platform cannot be reached at all.
    virtual Result CreateEnumerator(std::shared_ptr<DeviceEnumerator>& enumerator) = 0;
};

}  // namespace tarvi
