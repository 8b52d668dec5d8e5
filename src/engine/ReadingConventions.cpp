/*
 * Translates the THD+N reference to and from its name, lays command-line choices over a base, and
 * settles which band a sample rate allows. BandRefusedAt and BandInUse put the same question to
 * BandAt: one explains a refusal, the other falls back to a band that fits.
 */
#include "engine/ReadingConventions.h"

namespace qm::engine {

std::string_view ThdnReferenceName(ThdnReference reference) {
    return reference == ThdnReference::kTotal ? "total" : "fundamental";
}

std::optional<ThdnReference> ParseThdnReference(std::string_view name) {
    // Comparing with ThdnReferenceName keeps both directions in step; the match is exact,
    // including case.
    for (const ThdnReference r : {ThdnReference::kFundamental, ThdnReference::kTotal}) {
        if (name == ThdnReferenceName(r)) {
            return r;
        }
    }
    return std::nullopt;
}

ReadingConventions ConventionChoices::Over(ReadingConventions base) const {
    base.bandwidth = bandwidth.value_or(base.bandwidth);
    // An explicit false counts as given and switches off a base's high-pass.
    base.highPass400 = highPass400.value_or(base.highPass400);
    base.weighting = weighting.value_or(base.weighting);
    base.thdnReference = thdnReference.value_or(base.thdnReference);
    return base;
}

std::optional<std::string> BandRefusedAt(const ReadingConventions& conventions, std::int32_t sampleRate,
                                         std::string_view rateIs) {
    if (BandAt(conventions.bandwidth, conventions.highPass400, sampleRate)) {
        return std::nullopt;
    }
    const std::string refusal = BandRefusal(conventions.bandwidth, sampleRate);
    // Only the text before the first "; " is kept, or all of it when there is none, and the
    // caller's wording of the rate follows.
    return refusal.substr(0, refusal.find("; ")) + "; " + std::string(rateIs) + " " +
           std::to_string(sampleRate) + " Hz";
}

MeasurementBand BandInUse(const ReadingConventions& conventions, std::int32_t sampleRate) {
    if (const auto band = BandAt(conventions.bandwidth, conventions.highPass400, sampleRate)) {
        return *band;
    }
    if (const auto full = BandAt(Bandwidth::kFull, conventions.highPass400, sampleRate)) {
        return *full;
    }
    // A rate so low that even the high-pass's edge lies above 0.45 x the rate.
    return {20.0, 0.45 * sampleRate};
}

}  // namespace qm::engine
