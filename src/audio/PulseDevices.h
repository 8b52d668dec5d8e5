#pragma once
// The server's sinks and sources as the sound system lists them. Private to the PulseAudio
// backend's sources.

#include <string>
#include <vector>

#include "audio/PulseLink.h"

namespace qm::audio::pulse {

struct ServerDevice {
    std::string name;
    std::string description;
    std::string card;  // card index as text, empty when none
    bool monitor = false;
};

// Under the lock, with a ready context: the sinks (`sinks`) or the sources, monitors included.
std::vector<ServerDevice> ListDevices(Data& d, bool sinks);

}  // namespace qm::audio::pulse
