#pragma once
// The sound system of a machine that has nothing but the built-in loopback card: both lists
// hold the default entry (which stands for the card) and the card. Faults injected into the
// card (LoopbackSoundCard::Faults) apply to the lists, the devices, the buffers and the events.

#include <memory>

#include "audio/LoopbackSoundCard.h"
#include "audio/NotificationHub.h"
#include "audio/SoundSystem.h"

namespace qm::audio {

class LoopbackSoundSystem : public SoundSystem {
  public:
    // The hub outlives the system.
    LoopbackSoundSystem(NotificationHub& hub, LoopbackClock clock, LoopbackModel model = {});

    std::unique_ptr<DeviceList> GetDSEnum() override;
    std::unique_ptr<DeviceList> GetDSCaptureEnum() override;
    std::unique_ptr<OutputDevice> DirectSoundCreate(const std::string& guid) override;
    std::unique_ptr<CaptureDevice> DirectSoundCaptureCreate(const std::string& guid) override;
    EventHandle CreateEvent(EventReceiver& receiver) override;
    void DestroyEvent(EventHandle handle) override;

    LoopbackSoundCard& Card() { return card_; }
    NotificationHub& Hub() { return hub_; }

  private:
    NotificationHub& hub_;
    LoopbackSoundCard card_;
};

}  // namespace qm::audio
