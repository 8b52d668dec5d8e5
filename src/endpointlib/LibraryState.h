#pragma once
// The library's one process-wide state: the opened endpoints, the controls found in their
// topologies, and the levels those controls had when they were opened. Owned by
// EndpointLibrary; used from the caller's one thread.

#include <memory>
#include <optional>
#include <string>

#include "endpointlib/EndpointPlatform.h"

namespace tarvi {

// Values read when each path was opened; written back when the library is closed. Levels in
// dB, switches as 32-bit Booleans (non-zero = on).
struct StartupLevels {
    float masterDb = 0.0f;
    std::int32_t masterMute = 0;
    float linePlayDb = 0.0f;
    float micPlayDb = 0.0f;
    std::int32_t linePlayMuted = 0;
    std::int32_t micPlayMuted = 0;
    float bassDb = 0.0f;
    float midrangeDb = 0.0f;
    float trebleDb = 0.0f;
    float micRecordDb = 0.0f;
    float lineRecordDb = 0.0f;
    std::int32_t boostOn = 0;
    std::int32_t noMonitorOn = 0;
};

struct LibraryState {
    // An endpoint has been matched since the last close (also through the virtual slot).
    bool isOpen = false;
    // Identifier of the endpoint matched last, kept only until its path has been opened.
    std::optional<std::u16string> currentEndpointId;
    // Narrowed friendly names; an empty optional is a name that is not set.
    std::optional<std::string> lastName;
    std::optional<std::string> playbackName;
    std::optional<std::string> micName;
    std::optional<std::string> lineName;

    std::shared_ptr<EndpointVolume> playbackVolume;
    std::shared_ptr<EndpointVolume> micVolume;
    std::shared_ptr<EndpointVolume> lineVolume;
    std::shared_ptr<EndpointVolume> virtualVolume;

    std::shared_ptr<LevelControl> linePlayLevel;
    std::shared_ptr<SwitchControl> linePlayMute;
    std::shared_ptr<LevelControl> micPlayLevel;
    std::shared_ptr<SwitchControl> micPlayMute;
    std::shared_ptr<LevelControl> bassLevel;
    std::shared_ptr<LevelControl> midrangeLevel;
    std::shared_ptr<LevelControl> trebleLevel;
    std::shared_ptr<SwitchControl> micBoost;   // automatic gain control or loudness
    std::shared_ptr<SwitchControl> noMonitor;  // automatic gain control

    StartupLevels startup;

    // Releases the twelve held controls and endpoint volumes; the virtual slot stays.
    void ReleaseControls() {
        playbackVolume.reset();
        micVolume.reset();
        lineVolume.reset();
        linePlayLevel.reset();
        linePlayMute.reset();
        micPlayLevel.reset();
        micPlayMute.reset();
        micBoost.reset();
        noMonitor.reset();
        bassLevel.reset();
        trebleLevel.reset();
        midrangeLevel.reset();
    }
};

// The most bytes of a copied endpoint name, without its terminator.
inline constexpr std::size_t kNameCapacity = 254;

}  // namespace tarvi
