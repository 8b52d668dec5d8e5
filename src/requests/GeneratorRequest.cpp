/*
 * Reads the JSON of a generator or sweep request into its struct and reports a bad field as a
 * JsonFieldError that carries the field's path. Both readers go through a JsonObjectReader: they
 * take the fields one by one, call Finish, and leave what was not given at its default or empty.
 * ReadSweepRequest also works out the sweep's points once as a trial, through SweepRequestPoints,
 * the function that gives the points for an actual sample rate. The checks made while reading
 * therefore use the most generous rate, and a request that passes can still be refused at a lower
 * one.
 */
#include "requests/GeneratorRequest.h"

#include <algorithm>
#include <cmath>

#include "common/SampleRates.h"
#include "common/StrictJson.h"
#include "common/WaveTypes.h"

namespace qm::measure {

namespace {

// The top of the band at the rate that gives the widest one: a request is refused when it is
// read if no rate can play it, and checked against the devices' rate when it runs.
// A sweep's frequency field: in the sweep's range at some rate (the rate in use decides the
// rest when the sweep starts).
std::optional<double> SweepFrequency(JsonObjectReader& fields, const std::string& key) {
    const std::optional<double> hz = fields.Number(key, 1.0, kHighestToneHz);
    if (hz) {
        try {
            CheckFrequencyAtAnyRate(*hz, "it");
        } catch (const SweepSettingsError& e) {
            // The message begins with its subject, here "it", which is cut off because the field's
            // path takes its place. The text from CheckFrequencyAtAnyRate must keep the words
            // "lies outside": substr throws std::out_of_range when find does not meet them.
            std::string reason = e.what();
            throw JsonFieldError(fields.FieldPath(key), reason.substr(reason.find("lies outside")));
        }
    }
    return hz;
}

// A sweep's level field: one the generator plays.
std::optional<double> SweepLevel(JsonObjectReader& fields, const std::string& key) {
    // The reader accepts up to 0 dBFS so that a level between the generator's maximum and 0 gets
    // the message below, which names that maximum. The slack lets a level a hair above it through,
    // and it is returned unclamped.
    const std::optional<double> dbfs = fields.Number(key, kMinToneDbfs, 0.0);
    if (dbfs && *dbfs > kMaxToneDbfs + kLevelSlackDb) {
        throw JsonFieldError(fields.FieldPath(key), "lies above the generator's maximum of -12.04 dBFS");
    }
    return dbfs;
}

ToneRequest ReadTone(const nlohmann::json& value, const std::string& path) {
    JsonObjectReader fields(value, path);
    ToneRequest tone;
    if (const auto type = fields.Choice(
            "type", {kWaveTypes[0].name, kWaveTypes[1].name, kWaveTypes[2].name, kWaveTypes[3].name})) {
        // The choices offered are names from kWaveTypes itself; dereferencing the result relies on
        // WaveTypeNamed knowing each of them.
        tone.waveType = *WaveTypeNamed(*type);
    }
    tone.startHz = fields.Number("start", 1.0, kHighestToneHz).value_or(tone.startHz);
    // Falls back to the start just read, so `start` has to be read first: a tone with only
    // "start": 1000 also ends at 1000 Hz and is steady.
    tone.endHz = fields.Number("end", 1.0, kHighestToneHz).value_or(tone.startHz);
    tone.sweepMs = static_cast<std::int32_t>(fields.Integer("sweep_ms", 0, kLongestSweepMs).value_or(0));
    tone.loop = fields.Bool("loop").value_or(false);
    fields.Finish();
    return tone;
}

}  // namespace

GeneratorRequest ReadGeneratorRequest(const nlohmann::json& value, const std::string& path) {
    JsonObjectReader fields(value, path);
    GeneratorRequest request;
    if (const nlohmann::json* tones = fields.Array("tones")) {
        const std::string tonesPath = fields.FieldPath("tones");
        if (tones->empty() || tones->size() > kMostTones) {
            throw JsonFieldError(tonesPath, "must hold 1 to " + std::to_string(kMostTones) + " tones");
        }
        // Makes the optional hold a list, which is how the check under "memory" knows that tones
        // were given.
        request.tones.emplace();
        for (std::size_t i = 0; i < tones->size(); ++i) {
            request.tones->push_back(ReadTone((*tones)[i], ElementPath(tonesPath, i)));
        }
    }
    if (const nlohmann::json* memory = fields.Array("memory")) {
        const std::string memoryPath = fields.FieldPath("memory");
        if (request.tones) {
            throw JsonFieldError(memoryPath, "must not be given with tones: play either");
        }
        if (memory->empty() || memory->size() > kMostTones) {
            throw JsonFieldError(memoryPath, "must hold 1 to " + std::to_string(kMostTones) + " entries");
        }
        request.memory.emplace();
        for (std::size_t i = 0; i < memory->size(); ++i) {
            const nlohmann::json& entry = (*memory)[i];
            // The type is tested first, since get on a text would throw the JSON library's own
            // error without the field's path. A number written as 1.0 is refused too, as it is not
            // stored as an integer.
            if (!entry.is_number_integer() || entry.get<std::int64_t>() < 1 ||
                entry.get<std::int64_t>() > static_cast<std::int64_t>(kMostTones)) {
                throw JsonFieldError(
                    ElementPath(memoryPath, i),
                    "must be an entry of the signal memory, from 1 to " + std::to_string(kMostTones));
            }
            // Entries keep their count from 1; the range check above makes the narrowing harmless.
            request.memory->push_back(static_cast<std::int32_t>(entry.get<std::int64_t>()));
        }
    }
    // The level below the generator's maximum, or as a sine's dBFS (as the sweeps take it):
    // one or the other.
    request.levelDb = fields.Number("level", kLowestLevelDb, 0.0);
    if (const std::optional<double> dbfs = SweepLevel(fields, "level_dbfs")) {
        if (request.levelDb) {
            throw JsonFieldError(fields.FieldPath("level_dbfs"),
                                 "must not be given with " + fields.FieldPath("level") +
                                     ": give the level either below the maximum or in dBFS");
        }
        // Turns dBFS into dB below the maximum: with a maximum of -12.04, a level of -32.04 dBFS
        // becomes -20. The cap at 0 takes off what SweepLevel's slack may have let through.
        request.levelDb = std::min(0.0, *dbfs - kMaxToneDbfs);
    }
    // These three stay optional, so that a field left out can be told from one given as false.
    request.dither = fields.Bool("dither");
    request.meterBins = fields.Bool("meter_bins");
    request.running = fields.Bool("running");
    fields.Finish();
    return request;
}

SweepRequest ReadSweepRequest(const nlohmann::json& value, const std::string& path,
                              const std::string& expectedKind) {
    JsonObjectReader fields(value, path);
    // An empty `expectedKind` means the caller takes either kind, and then the field must be
    // there. Otherwise the field may be left out, but must not contradict the caller.
    std::string kind = fields.Choice("kind", {"frequency", "level"}).value_or(expectedKind);
    if (kind.empty()) {
        throw JsonFieldError(fields.FieldPath("kind"), "must be given: \"frequency\" or \"level\"");
    }
    if (!expectedKind.empty() && kind != expectedKind) {
        throw JsonFieldError(fields.FieldPath("kind"), "must be \"" + expectedKind + "\" for this step");
    }
    SweepRequest request;
    if (kind == "frequency") {
        FrequencySweepSettings f;
        f.fromHz = SweepFrequency(fields, "from").value_or(f.fromHz);
        const std::optional<double> to = SweepFrequency(fields, "to");
        // Remembers whether the end was asked for or is the default, because SweepRequestPoints
        // may lower only a default one.
        request.frequencyToGiven = to.has_value();
        f.toHz = to.value_or(f.toHz);
        f.pointsPerOctave = static_cast<std::int32_t>(fields.Integer("points_per_octave", 1, 48).value_or(3));
        f.levelDbfs = SweepLevel(fields, "level_dbfs").value_or(f.levelDbfs);
        request.settings = f;
    } else {
        LevelSweepSettings l;
        l.frequencyHz = SweepFrequency(fields, "frequency").value_or(l.frequencyHz);
        l.fromDbfs = SweepLevel(fields, "from").value_or(l.fromDbfs);
        l.toDbfs = SweepLevel(fields, "to").value_or(l.toDbfs);
        l.stepDb = fields.Number("step", -70.0, 70.0).value_or(l.stepDb);
        // The step may be negative or positive; only 0 is refused, as it would never get from one
        // level to the next.
        if (l.stepDb == 0.0) {
            throw JsonFieldError(fields.FieldPath("step"),
                                 "must not be 0: a level sweep needs a step other than 0 dB");
        }
        request.settings = l;
    }
    fields.Finish();
    // What only the points show (too many of them), at the rate of the widest band.
    try {
        // The points are thrown away; the call is made for its exception alone. The error is laid
        // on the field that sets how dense the points are, according to the kind.
        SweepRequestPoints(request, *std::max_element(kSampleRates.begin(), kSampleRates.end()));
    } catch (const SweepSettingsError& e) {
        throw JsonFieldError(fields.FieldPath(kind == "level" ? "step" : "points_per_octave"), e.what());
    }
    return request;
}

std::vector<SweepPoint> SweepRequestPoints(const SweepRequest& request, std::int32_t sampleRate) {
    if (const auto* level = std::get_if<LevelSweepSettings>(&request.settings)) {
        return LevelSweepPoints(*level, sampleRate);
    }
    // A copy, so that fitting the end to one rate leaves the request as it was for use at another.
    FrequencySweepSettings frequency = std::get<FrequencySweepSettings>(request.settings);
    if (!request.frequencyToGiven) {
        // A default end gives way to the top of this rate's band. An end the user gave is passed
        // on unchanged, so it is never shortened silently here.
        frequency.toHz = std::min(frequency.toHz, BandTopHz(sampleRate));
    }
    return FrequencySweepPoints(frequency, sampleRate);
}

}  // namespace qm::measure
