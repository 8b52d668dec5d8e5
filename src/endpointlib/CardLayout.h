#pragma once
// What a sound card offers to the level dialogs, independent of where it comes from (the ALSA
// mixer elements of a card, or the built-in loopback card): tone controls, inputs with their
// playback monitoring level and mute and a microphone's boost, and a no-monitor switch. Build
// turns it into the device topology of one of the card's endpoints, shaped so that the
// topology walks find each control:
//
//   playback:  Speaker <- [Treble] <- [Bass] <- [Midrange] <- Output Mix <- inputs..., PCM
//              each input: "<name> Playback Switch" (mute) <- "<name> Playback Volume" <- "<name> In"
//   capture:   "<mic> In" -> ["<mic> Boost"] -> Capture Source -> Capture
//              "<line> In" -> "<line> Capture" -> Monitor Switch -> Capture Source
//
// An empty layout gives a Speaker connector with no incoming parts, so opening succeeds and
// finds nothing.

#include <memory>
#include <string>
#include <vector>

#include "endpointlib/EndpointPlatform.h"

namespace tarvi {

struct CardInput {
    std::u16string name;  // "Line", "Mic", "Front Mic"
    bool isMicrophone = false;
    std::shared_ptr<LevelControl> playbackVolume;  // monitoring level on the output, may be null
    std::shared_ptr<SwitchControl> playbackMute;   // its mute, may be null
    std::shared_ptr<SwitchControl> boost;          // microphones only, may be null
};

struct CardLayout {
    std::shared_ptr<LevelControl> bass;
    std::shared_ptr<LevelControl> treble;
    std::shared_ptr<LevelControl> midrange;
    std::vector<CardInput> inputs;
    // On = recording without monitoring; reached from every line input.
    std::shared_ptr<SwitchControl> noMonitor;

    // The topology of the card's playback endpoint (`capture` false) or capture endpoint.
    std::shared_ptr<DeviceTopology> Build(bool capture) const;
};

}  // namespace tarvi
