#pragma once
// The card's level set-up shared by the level dialogs: the table of mixer-control references
// (mixerControls), the mixer the boost was found on (boostMixer), and whether a level dialog
// is loaded (levelDialogOpen). Plain C++ over the two mixer controls; window thread only.

#include <cstdint>

#include "levels/MixerControlTable.h"
#include "mixer/MixerControl.h"

namespace qm::levels {

class SoundControls {
  public:
    // The mixers outlive this object. `osMajorVersion` >= 6 is the endpoint path.
    SoundControls(mixer::MixerControl& inputMixer, mixer::MixerControl& outputMixer,
                  std::int32_t osMajorVersion);

    // On the endpoint path SetUpVistaSoundControls alone; otherwise every entry is searched on
    // its mixer by the kinds of its line and control and by its name fragments, and its
    // current value read (levels in percent, switches as read). Entries not found get line
    // 65535; the boost and the monitor switch start at 2 (not available).
    void SetUpSoundControls();
    // The speaker volume and mute entries: the last control of the output mixer's speakers
    // destination whose name, in capitals, contains "VOL", and the last with "MUT"; their
    // values the raw channel-0 values.
    void SetUpVistaSoundControls();

    MixerControlTable& mixerControls() { return table_; }
    // The mixer the boost entry was found on (the input mixer when found on neither).
    mixer::MixerControl& boostMixer() { return *boostMixer_; }
    mixer::MixerControl& inputMixer() { return input_; }
    mixer::MixerControl& outputMixer() { return output_; }
    std::int32_t osMajorVersion() const { return osMajorVersion_; }

    bool levelDialogOpen = false;

  private:
    void SetUpMixerEntries();

    mixer::MixerControl& input_;
    mixer::MixerControl& output_;
    mixer::MixerControl* boostMixer_;
    std::int32_t osMajorVersion_;
    MixerControlTable table_{};
};

}  // namespace qm::levels
