/*
 * Holds the option rows of the reading conventions for the commands that share them, and turns the
 * parsed result into choices. A command puts ConventionOptionGroup in its option table, runs
 * ParseOptions, then passes the outcome to ConventionsOf. Three rows check their value with the
 * same engine parser that ConventionsOf uses, so an accepted value can be read again there.
 */
#include "app/faces/ConventionOptions.h"

namespace qm::app {

namespace {

// Each value is taken as it stands, even an empty one or one that starts with "--": the
// refusal then quotes it.
constexpr OptionRow kConventionOptions[] = {
    {.name = "--bandwidth",
     .kind = ValueKind::kText,
     .needs = "the band of the readings: 20k, 22k, 40k, 80k or full",
     .accepts = [](std::string_view value) { return engine::ParseBandwidth(value).has_value(); },
     .empty = true},
    {.name = "--highpass",
     .kind = ValueKind::kText,
     .needs = "the high-pass's edge in Hz: 400",
     .accepts = [](std::string_view value) { return value == "400"; },
     .empty = true},
    {.name = "--weighting",
     .kind = ValueKind::kText,
     .needs = "the weighting of the noise and SNR: none, a or ccir468",
     .accepts = [](std::string_view value) { return engine::ParseWeighting(value).has_value(); },
     .empty = true},
    {.name = "--thdn-reference",
     .kind = ValueKind::kText,
     .needs = "what THD+N is referred to: fundamental or total",
     .accepts = [](std::string_view value) { return engine::ParseThdnReference(value).has_value(); },
     .empty = true},
};

}  // namespace

// The span views a constant array of static storage, so it stays valid for any table that holds
// it.
std::span<const OptionRow> ConventionOptionGroup() {
    return kConventionOptions;
}

engine::ConventionChoices ConventionsOf(const ParsedOptions& parsed) {
    engine::ConventionChoices choices;
    if (const auto value = parsed.Optional("--bandwidth")) {
        choices.bandwidth = engine::ParseBandwidth(*value);
    }
    // The row accepts no value but 400, so the option's presence decides and its text is not read
    // again.
    if (parsed.Has("--highpass")) {
        choices.highPass400 = true;
    }
    if (const auto value = parsed.Optional("--weighting")) {
        choices.weighting = engine::ParseWeighting(*value);
    }
    if (const auto value = parsed.Optional("--thdn-reference")) {
        choices.thdnReference = engine::ParseThdnReference(*value);
    }
    return choices;
}

}  // namespace qm::app
