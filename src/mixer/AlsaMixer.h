#pragma once
// The mixer control over the ALSA simple-mixer API: a device is a sound card of the ALSA card
// list ("hw:N", index 0 = the first card found), then any devices given after the cards (the
// built-in card's). Each card shows two destinations built from its simple elements:
//
// - "Playback" (speakers): a line per element with a playback volume or switch, each with
//   "<line> Volume" and "<line> Mute" (the inverted playback switch); the bass and treble
//   elements are controls of the Master line; the Master line (or else the first) comes last.
// - "Capture" (wave in): a line per element with a capture volume or switch, each with
//   "<line> Volume" and "<line> Select" (its capture switch as record source), a line per item
//   of an enumerated capture source with "<item> Select", and boost elements ("Mic Boost")
//   as boost controls of their line. The "Capture" element's line comes last, its switch as
//   "Capture Mute".
//
// Levels map the element's range linearly onto 0..65535. Every read and write opens the
// card's mixer anew, so the two mixer controls and other programs never see stale values.
// Window thread only.

#include <memory>
#include <string>
#include <vector>

#include "mixer/DeviceMixer.h"

namespace qm::mixer {

class AlsaMixer : public DeviceMixer {
  public:
    // The cards, then `after`.
    explicit AlsaMixer(std::vector<std::shared_ptr<MixerDevice>> after = {});
    // The named ALSA control devices instead of the cards (tests and configured devices).
    static std::unique_ptr<AlsaMixer> ForControlDevices(std::vector<std::string> names);

    // One ALSA control device ("hw:0", or a configured name) as a mixer device; its name is
    // the card's name. Throws MixerError when the device has no mixer.
    static std::shared_ptr<MixerDevice> OpenDevice(const std::string& controlName);

  private:
    explicit AlsaMixer(DeviceList list);
};

}  // namespace qm::mixer
