#pragma once
// The endpoint library's logic behind its C interface: finding the chosen playback,
// microphone and line endpoints among the platform's active endpoints by identifier
// fragment, opening their paths (endpoint volume and topology controls), the level
// accessors, the virtual slot, the device enumeration, and the close that writes the levels
// found at open back. Works on any EndpointPlatform; one instance per process in the shared
// library, one per test otherwise. Not thread-safe: called from one thread, calls must not
// overlap. No member throws for platform failures; they become results and statuses.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "endpointlib/EndpointPlatform.h"
#include "endpointlib/LevelAccessors.h"
#include "endpointlib/LibraryState.h"

namespace tarvi {

class EndpointLibrary {
  public:
    // `platform` must outlive the library.
    explicit EndpointLibrary(EndpointPlatform& platform);
    ~EndpointLibrary();
    EndpointLibrary(const EndpointLibrary&) = delete;
    EndpointLibrary& operator=(const EndpointLibrary&) = delete;

    // Fragments are 8-bit identifier fragments; empty = do not open that endpoint. Returns the
    // exclusive or of 1 (playback), 3 (microphone) and 6 (line) for the paths that failed.
    std::int32_t OpenSoundCard(std::string_view playbackId, std::string_view micId, std::string_view lineId);
    // 0, or 1 when the default capture endpoint cannot be matched.
    std::int32_t OpenDefaultDevices();
    std::int32_t CloseSoundCard();

    // Copies each name only when it is set; buffers of at least 255 bytes.
    void GetDeviceNames(char* playbackBuffer, char* lineBuffer, char* micBuffer) const;
    std::int32_t GetNumberPlayDevices(std::int32_t& count);
    std::int32_t GetNumberRecordDevices(std::int32_t& count);
    // `name` gets the narrowed friendly name, `id` the identifier in at most 255 bytes.
    std::int32_t GetPlayBackDevice(std::uint32_t index, char* name, char* id);
    std::int32_t GetRecordDevice(std::uint32_t index, char* name, char* id);

    std::int32_t OpenVirtual_1(std::string_view idFragment);
    std::int32_t CloseVirtual_1();

    LevelAccessors& Levels() { return levels_; }
    const LibraryState& State() const { return state_; }

    // Matches the first active endpoint of `flow` whose lower-cased identifier contains the
    // lower-cased fragment; 0 and the state's current endpoint set, or -1.
    int FindEndpoint(std::string_view fragment, DataFlow flow);
    // Matches and activates the endpoint; 0 exactly when its endpoint volume was activated.
    int OpenEndpoint(DataFlow flow, std::string_view fragment, std::shared_ptr<DeviceTopology>& topology,
                     std::shared_ptr<EndpointVolume>& volume);
    int OpenPlaybackPath(std::string_view fragment);
    int OpenMicPath(std::string_view fragment);
    int OpenLinePath(std::string_view fragment);

  private:
    std::int32_t CountDevices(DataFlow flow, std::int32_t& count);
    // Fills `name` and `id` for endpoint `index`; the active count, or -1 without an enumerator.
    std::int32_t DescribeDevice(DataFlow flow, std::uint32_t index, char* name, char* id,
                                std::int32_t& count);
    std::string DefaultEndpointId(DeviceEnumerator* enumerator, DataFlow flow);

    EndpointPlatform& platform_;
    LibraryState state_;
    LevelAccessors levels_;
};

}  // namespace tarvi
