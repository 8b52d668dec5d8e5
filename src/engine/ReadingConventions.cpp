#include "engine/ReadingConventions.h"

namespace qm::engine {

std::string_view ThdnReferenceName(ThdnReference reference) {
    return reference == ThdnReference::kTotal ? "total" : "fundamental";
}

std::optional<ThdnReference> ParseThdnReference(std::string_view name) {
    for (const ThdnReference r : {ThdnReference::kFundamental, ThdnReference::kTotal}) {
        if (name == ThdnReferenceName(r)) {
            return r;
        }
    }
    return std::nullopt;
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
