#pragma once
// The function generator driven from outside the window (a remote request, a test plan's
// step) through the instrument session: the session checks the request at the devices' rate
// and for who asks, plays exactly what was asked and shows it on the generator page; its
// answer says what plays or why not. Window thread.

#include <string>

#include "common/JsonWriter.h"
#include "requests/GeneratorRequest.h"
#include "session/GeneratorSession.h"

namespace qm::app {

class frmMain;

// Carries out `request` for `user` at the devices' rate; when refused nothing changed and the
// answer's error says why ("tones[0].start: must lie from 20 to below 24000 Hz (half the rate
// of 48000 Hz)", or who holds the instrument).
session::GeneratorAnswer ApplyGeneratorRequest(frmMain& window, const measure::GeneratorRequest& request,
                                               session::InstrumentUser user);

// {"tones": [{"type", "start", "end", "sweep_ms", "loop"}], "level", "level_dbfs", "dither",
// "meter_bins", "running"}: the session's state (the tones a request set, exactly; the stored
// signals that play from the memory; else the current signal as the page shows it), the level
// in dB below the maximum and as a sine's dBFS, and whether the generator plays.
JsonObject GeneratorState(frmMain& window);

// {"capacity": 8, "entries": [{"entry", "type", "start", "end", "sweep_ms", "loop",
// "selected"}]}: the signal memory as stored, its entries numbered from 1.
JsonObject GeneratorMemory(frmMain& window);

// Whether a check of the sound path holds the instrument now.
bool PathCheckRuns(frmMain& window);

// The streams' sample format as a caption: "16-bit", "24-bit", "32-bit float".
std::string StreamFormatText(frmMain& window);

}  // namespace qm::app
