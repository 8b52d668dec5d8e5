#pragma once
// The conventions the standard readings follow, chosen by the user: the band over which THD+N,
// noise, SNR, SINAD, ENOB and the harmonics are read (MeasurementBand), the weighting of the
// noise and SNR (Weighting), and what THD+N is referred to: the fundamental, or the whole
// signal in the band (fundamental, harmonics and noise), as the audio-measurement standards
// define it. The defaults read the 20 Hz to 20 kHz band, unweighted, re the fundamental.
// Plain C++, no state.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/MeasurementBand.h"
#include "engine/Weighting.h"

namespace qm::engine {

enum class ThdnReference { kFundamental, kTotal };

struct ReadingConventions {
    Bandwidth bandwidth = Bandwidth::k20k;
    bool highPass400 = false;
    Weighting weighting = Weighting::kNone;
    ThdnReference thdnReference = ThdnReference::kFundamental;

    bool operator==(const ReadingConventions&) const = default;
};

// The option's names: "fundamental", "total".
std::string_view ThdnReferenceName(ThdnReference reference);
std::optional<ThdnReference> ParseThdnReference(std::string_view name);

// The conventions given on a command line, each optional: those given replace a base's.
struct ConventionChoices {
    std::optional<Bandwidth> bandwidth;
    std::optional<bool> highPass400;
    std::optional<Weighting> weighting;
    std::optional<ThdnReference> thdnReference;

    bool any() const { return bandwidth || highPass400 || weighting || thdnReference; }
    ReadingConventions Over(ReadingConventions base) const;
};

// Why the chosen band cannot be read at `sampleRate`, or nothing when it can: "the 40k band (20 Hz
// to 40000 Hz) needs a rate of at least 86957 Hz; " + `rateIs` + " 48000 Hz" (`rateIs`: "the
// streams run at", "the file's rate is").
std::optional<std::string> BandRefusedAt(const ReadingConventions& conventions, std::int32_t sampleRate,
                                         std::string_view rateIs = "the streams run at");

// The band the readings use at `sampleRate`: the chosen one, or, where the rate does not allow
// it (the streams' rate changed after it was chosen), the full band to 0.45 times the rate with
// the chosen low edge.
MeasurementBand BandInUse(const ReadingConventions& conventions, std::int32_t sampleRate);

}  // namespace qm::engine
