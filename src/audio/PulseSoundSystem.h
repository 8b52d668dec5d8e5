#pragma once
// The sound system over a PulseAudio server (PipeWire serves the same protocol). Its lists
// hold the default device (entry 1), the server's sinks or sources (monitors included) and
// the built-in loopback card last; identifiers are DeviceGuid(server's device name). Capture
// and play buffers are server streams of 16-bit stereo at the buffer's rate behind the same
// rings as the loopback card's. With no server reachable, the lists hold the default entry
// and the card, and the default entry stands for the card.
//
// libpulse runs its own thread; it only moves bytes between the streams and the rings and
// posts notifications and failures to the hub. A stream that fails while running (server
// stopped, device removed) posts one failure; its buffer then answers DSERR_BUFFERLOST. A
// stream the server does not start within two seconds fails to open, and says so.
// Devices and buffers must be released before the system.

#include <memory>
#include <string>

#include "audio/LoopbackSoundCard.h"
#include "audio/NotificationHub.h"
#include "audio/SoundSystem.h"

namespace qm::audio {

class PulseSoundSystem : public SoundSystem {
  public:
    // `server`: the server's address, empty for libpulse's default (PULSE_SERVER and the
    // user's session). The hub outlives the system. Never throws for a missing server.
    PulseSoundSystem(NotificationHub& hub, LoopbackClock cardClock = LoopbackClock::kRealTime,
                     LoopbackModel cardModel = {}, std::string server = {});
    ~PulseSoundSystem() override;

    std::unique_ptr<DeviceList> GetDSEnum() override;
    std::unique_ptr<DeviceList> GetDSCaptureEnum() override;
    std::unique_ptr<OutputDevice> DirectSoundCreate(const std::string& guid) override;
    std::unique_ptr<CaptureDevice> DirectSoundCaptureCreate(const std::string& guid) override;
    EventHandle CreateEvent(EventReceiver& receiver) override;
    void DestroyEvent(EventHandle handle) override;

    LoopbackSoundCard& Card() { return card_; }
    // Connects when not connected; true when the server answers.
    bool Connected();
    // A multi-line text about the server, its session manager (PipeWire starts no stream
    // without one), sinks, sources and cards (the diagnostics report).
    std::string DescribeServer();

    struct Data;

  private:
    NotificationHub& hub_;
    LoopbackSoundCard card_;
    std::unique_ptr<Data> data_;
};

}  // namespace qm::audio
