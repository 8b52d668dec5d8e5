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

ReadingConventions ConventionChoices::Over(ReadingConventions base) const {
    base.bandwidth = bandwidth.value_or(base.bandwidth);
    base.highPass400 = highPass400.value_or(base.highPass400);
    base.weighting = weighting.value_or(base.weighting);
    base.thdnReference = thdnReference.value_or(base.thdnReference);
    return base;
}

ConventionOption ReadConventionOption(std::span<const std::string_view> args, std::size_t& i,
                                      ConventionChoices& choices, std::string& error) {
    const std::string_view arg = args[i];
    const std::optional<std::string_view> value =
        i + 1 < args.size() ? std::optional<std::string_view>(args[i + 1]) : std::nullopt;
    const auto refuse = [&](const char* what) {
        error = std::string(arg) + " needs " + what +
                (value ? std::string(", not '") + std::string(*value) + "'" : std::string());
        return ConventionOption::kRefused;
    };
    if (arg == "--bandwidth") {
        choices.bandwidth = value ? ParseBandwidth(*value) : std::nullopt;
        if (!choices.bandwidth) {
            return refuse("the band of the readings: 20k, 22k, 40k, 80k or full");
        }
    } else if (arg == "--highpass") {
        if (!value || *value != "400") {
            return refuse("the high-pass's edge in Hz: 400");
        }
        choices.highPass400 = true;
    } else if (arg == "--weighting") {
        choices.weighting = value ? ParseWeighting(*value) : std::nullopt;
        if (!choices.weighting) {
            return refuse("the weighting of the noise and SNR: none, a or ccir468");
        }
    } else if (arg == "--thdn-reference") {
        choices.thdnReference = value ? ParseThdnReference(*value) : std::nullopt;
        if (!choices.thdnReference) {
            return refuse("what THD+N is referred to: fundamental or total");
        }
    } else {
        return ConventionOption::kNotOne;
    }
    ++i;
    return ConventionOption::kRead;
}

std::optional<std::string> BandRefusedAt(const ReadingConventions& conventions, std::int32_t sampleRate,
                                         std::string_view rateIs) {
    if (BandAt(conventions.bandwidth, conventions.highPass400, sampleRate)) {
        return std::nullopt;
    }
    const std::string refusal = BandRefusal(conventions.bandwidth, sampleRate);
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
