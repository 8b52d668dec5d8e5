#pragma once
// The function generator driven from outside the window (a remote request, a test plan's
// step): the generator page's controls set exactly as a person sets them (the signal type,
// the frequency and sweep boxes, Loop, the level slider, Setup > Dither Output, Start/Stop
// Current, "On the Meter's Bins"; more than one tone is added to the signal memory, selected there and played
// with Start Memory), so that the page, the generator and the settings agree afterwards. Window thread.

#include <string>

#include "common/JsonWriter.h"
#include "measure/GeneratorRequest.h"

namespace qm::app {

class frmMain;

// False with `error` ("tones[0].start: ...") when the request cannot be played at the
// devices' rate or the generator is busy with an automatic measurement; nothing changed then.
bool ApplyGeneratorRequest(frmMain& window, const measure::GeneratorRequest& request, std::string& error);

// {"tones": [{"type", "start", "end", "sweep_ms", "loop"}], "level", "dither", "meter_bins",
// "running"}: the stored signals that play from the memory, else the current signal as the page
// shows it (the frequencies asked for, which play on the meter's bins when "meter_bins" is
// true); the level in dB, and whether the generator plays.
JsonObject GeneratorState(frmMain& window);

}  // namespace qm::app

namespace qm::app {

// Whether a check of the sound path holds the captured blocks now.
bool PathCheckRuns(frmMain& window);

// The device row's captions of the window, as a person reads them: lblInput, lblOutput.
std::string DeviceCaption(frmMain& window, const char* labelName);
// The streams' sample format as a caption: "16-bit", "24-bit", "32-bit float".
std::string StreamFormatText(frmMain& window);

}  // namespace qm::app
