#pragma once
// Reads the layout of a sound card from its ALSA mixer elements (through alsa-lib's simple
// mixer): "Bass", "Treble" and "Mid..." tone levels; "Line..." and "Mic..." inputs with their
// playback volume and switch; "... Boost" as the boost of the matching microphone (a switch,
// or a gain whose "on" is the step nearest +20 dB); a "... Monitor ..." switch as the
// no-monitor switch (inverted: on = monitoring off). Line outputs ("Line Out") are not
// inputs. The controls read and write the card directly and keep the mixer open while any of
// them is held. Levels are in dB from the card's dB information; an element without it uses
// 1 dB per step (volumes topping at 0 dB, tone levels centred on 0 dB).

#include <string>

#include "endpointlib/CardLayout.h"

namespace tarvi {

// `ctlName` is an ALSA control device such as "hw:0". False (and an empty layout) when it
// cannot be opened.
bool ReadAlsaCardLayout(const std::string& ctlName, CardLayout& layout);

}  // namespace tarvi
