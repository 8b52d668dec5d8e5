#pragma once
// One client connection to the sound server, run synchronously on the caller's thread (no
// thread of its own): each call runs the connection's main loop until the server has
// answered or a time limit passed. Shared by the enumerator, the endpoints and the endpoint
// volumes that came from it, so it lasts exactly as long as the library holds any of them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvi {

// A sink (playback) or a source (capture, monitors included) as the server describes it.
struct PulseDeviceInfo {
    bool isSource = false;
    std::string name;                   // the server's stable name
    std::string description;            // the name shown to users
    std::vector<std::uint32_t> volume;  // per channel, in the server's volume units
    bool muted = false;
    bool available = true;  // false when its active port is known to be unplugged
    bool isMonitor = false;
    int alsaCard = -1;  // the ALSA card behind it, or -1
};

class PulseConnection {
  public:
    // Null when no server answers (no autospawn); never throws for a missing server.
    static std::shared_ptr<PulseConnection> Connect();
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    bool Ready() const;
    bool ListDevices(bool sources, std::vector<PulseDeviceInfo>& devices);
    bool GetDevice(bool source, const std::string& name, PulseDeviceInfo& device);
    // The server's default sink and source; empty where it has none chosen.
    bool ServerDefaults(std::string& defaultSink, std::string& defaultSource);
    bool SetVolume(bool source, const std::string& name, const std::vector<std::uint32_t>& volume);
    bool SetMute(bool source, const std::string& name, bool muted);

  private:
    struct Data;
    explicit PulseConnection(std::unique_ptr<Data> data);
    std::unique_ptr<Data> d_;
};

}  // namespace tarvi
