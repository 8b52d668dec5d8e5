/*
 * Both the lists and the open calls derive device identifiers from the entry names with
 * DeviceGuid, so an identifier taken from a list matches again at opening and none has to be
 * stored. Whichever entry is chosen, the device comes from the one card_. The fault switches are
 * read from card_ at each call, so a change to them shows in the next list, device or event asked
 * for.
 */
#include "audio/LoopbackSoundSystem.h"

#include "audio/DeviceTable.h"
#include "common/DeviceGuid.h"

namespace qm::audio {

LoopbackSoundSystem::LoopbackSoundSystem(NotificationHub& hub, LoopbackClock clock, LoopbackModel model)
    : hub_(hub), card_(hub, clock, model) {}

std::unique_ptr<DeviceList> LoopbackSoundSystem::GetDSEnum() {
    if (card_.Faults().outputListUnreadable) {
        throw SoundError(DSERR_NODRIVER, "The output device list cannot be read");
    }
    std::vector<DeviceEntry> entries{
        {DeviceGuid(kDefaultOutputName), kDefaultOutputDescription, std::string(kDefaultOutputName)}};
    // This switch shortens the list only: DirectSoundCreate still accepts the loopback entry's
    // identifier.
    if (!card_.Faults().onlyDefaultEntries) {
        entries.push_back(
            {DeviceGuid(kLoopbackOutputName), card_.OutputDescription(), std::string(kLoopbackOutputName)});
    }
    return std::make_unique<DeviceTable>(std::move(entries));
}

std::unique_ptr<DeviceList> LoopbackSoundSystem::GetDSCaptureEnum() {
    if (card_.Faults().captureListUnreadable) {
        throw SoundError(DSERR_NODRIVER, "The capture device list cannot be read");
    }
    std::vector<DeviceEntry> entries{
        {DeviceGuid(kDefaultInputName), kDefaultInputDescription, std::string(kDefaultInputName)}};
    if (!card_.Faults().onlyDefaultEntries) {
        entries.push_back(
            {DeviceGuid(kLoopbackInputName), card_.InputDescription(), std::string(kLoopbackInputName)});
    }
    return std::make_unique<DeviceTable>(std::move(entries));
}

std::unique_ptr<OutputDevice> LoopbackSoundSystem::DirectSoundCreate(const std::string& guid) {
    // The default entry and the loopback entry lead to the same card, so this test only rejects
    // unknown identifiers and does not choose between devices.
    if (guid != DeviceGuid(kDefaultOutputName) && guid != DeviceGuid(kLoopbackOutputName)) {
        throw SoundError(DSERR_NODRIVER, "No output device has the identifier " + guid);
    }
    return card_.OpenOutput();
}

std::unique_ptr<CaptureDevice> LoopbackSoundSystem::DirectSoundCaptureCreate(const std::string& guid) {
    if (guid != DeviceGuid(kDefaultInputName) && guid != DeviceGuid(kLoopbackInputName)) {
        throw SoundError(DSERR_NODRIVER, "No capture device has the identifier " + guid);
    }
    return card_.OpenCapture();
}

EventHandle LoopbackSoundSystem::CreateEvent(EventReceiver& receiver) {
    // The hub also returns 0 when its slots are full, so the injected fault looks like that case
    // to the caller, and no slot is used up.
    if (card_.Faults().createEventFails) {
        return 0;
    }
    return hub_.CreateEvent(receiver);
}

void LoopbackSoundSystem::DestroyEvent(EventHandle handle) {
    hub_.DestroyEvent(handle);
}

}  // namespace qm::audio
