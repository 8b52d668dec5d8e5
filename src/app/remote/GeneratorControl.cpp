/*
 * Passes generator requests from outside the window to its generator session and turns the
 * session's state and signal memory into JSON. Nothing is kept here between calls: the sample
 * rate, the state and the memory are read from the window each time. The session decides on a
 * request; this code only hands it on with the rate and the user.
 */
#include "app/remote/GeneratorControl.h"

#include <algorithm>

#include "app/window/MainWindow.h"
#include "audio/SoundSystem.h"
#include "common/WaveTypes.h"
#include "generator/SignalMemory.h"

namespace qm::app {

namespace {

// The name of a tone's wave type, one outside the list held to its nearest end.
std::string WaveTypeName(int waveType) {
    return std::string(
        WaveTypeOf(std::clamp<int>(waveType, 0, static_cast<int>(kWaveTypes.size()) - 1)).name);
}

// A tone without a sweep shows its start as its end: startHz 1000, endHz 5000 and sweepMs 0 give
// "end" 1000.
JsonObject ToneJson(const measure::ToneRequest& tone) {
    JsonObject shown;
    shown.String("type", WaveTypeName(tone.waveType));
    shown.Significant("start", tone.startHz, 10);
    shown.Significant("end", tone.sweepMs != 0 ? tone.endHz : tone.startHz, 10);
    shown.Integer("sweep_ms", tone.sweepMs);
    shown.Bool("loop", tone.loop);
    return shown;
}

}  // namespace

std::string StreamFormatText(frmMain& window) {
    return std::string(SampleFormatCaption(window.sampleFormat()));
}

// False also when another user holds the instrument.
bool PathCheckRuns(frmMain& window) {
    return window.arbiter().heldBy(session::InstrumentUser::kPathCheck);
}

session::GeneratorAnswer ApplyGeneratorRequest(frmMain& window, const measure::GeneratorRequest& request,
                                               session::InstrumentUser user) {
    return window.generatorSession().Apply(request, window.sampleRate(), user);
}

JsonObject GeneratorState(frmMain& window) {
    // One copy serves the whole answer, so the tones, level and flags belong together.
    const session::GeneratorState state = window.generatorSession().state();
    JsonArray tones;
    for (const measure::ToneRequest& tone : state.tones) {
        tones.Object(ToneJson(tone));
    }
    JsonObject shown;
    shown.Array("tones", tones);
    shown.Fixed("level", state.levelDb, 2);
    shown.Fixed("level_dbfs", state.levelDbfs(), 2);
    shown.Bool("dither", state.dither);
    shown.Bool("meter_bins", state.meterBins);
    shown.Bool("running", state.running);
    return shown;
}

JsonObject GeneratorMemory(frmMain& window) {
    JsonArray entries;
    // The number is the entry's place in the list, not a stored id, so it can shift when the
    // memory changes.
    std::int64_t n = 1;
    for (const session::StoredSignal& stored : window.generatorSession().memory()) {
        JsonObject entry;
        entry.Integer("entry", n++);
        const measure::ToneRequest& tone = stored.tone;
        entry.String("type", WaveTypeName(tone.waveType));
        entry.Significant("start", tone.startHz, 10);
        // The same rule as in ToneJson; a change to one belongs in the other, or the state and the
        // memory describe the same tone differently.
        entry.Significant("end", tone.sweepMs != 0 ? tone.endHz : tone.startHz, 10);
        entry.Integer("sweep_ms", tone.sweepMs);
        entry.Bool("loop", tone.loop);
        entry.Bool("selected", stored.selected);
        entries.Object(entry);
    }
    JsonObject memory;
    memory.Integer("capacity", generator::kMemoryCapacity);
    memory.Array("entries", entries);
    return memory;
}

}  // namespace qm::app
