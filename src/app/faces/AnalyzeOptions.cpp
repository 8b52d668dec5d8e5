/*
 * Turns the arguments of --analyze into an AnalyzeOptions in two stages. ParseOptions first checks
 * them against the rows and rules declared here, joined with the shared convention rows, and the
 * accepted values are then copied field by field. A refusal at either stage gives an empty result
 * with the error text set, so a caller never receives half-filled options.
 */
#include "app/faces/AnalyzeOptions.h"

#include "app/faces/ConventionOptions.h"
#include "common/NumberText.h"
#include "common/OptionParser.h"
#include "engine/PlainMeterControls.h"

namespace qm::app {

namespace {

constexpr OptionRow kAnalyzeOptions[] = {
    // Plain decimal text without a sign: the meter's frequency box reads it as it stands.
    {.name = "--frequency",
     .kind = ValueKind::kText,
     .needs = "the expected frequency in Hz as a plain decimal number, for example --frequency 1000",
     .accepts = [](std::string_view value) { return ParseDecimal(value) && !value.starts_with("-"); },
     .empty = true},
    Flag("--auto"),
    Flag("--every-block"),
    {.name = "--output", .kind = ValueKind::kText, .needs = "the name of the WAV file to write"},
    {.name = "--spectrum", .kind = ValueKind::kText, .needs = "the name of the CSV file to write"},
    {.name = "--input-volts",
     .kind = ValueKind::kDecimal,
     .needs = "the volts RMS of a full-scale sine, for example --input-volts 2 (a number above 0)",
     .min = 0.0,
     .minExclusive = true,
     .empty = true},
    {.name = "--load",
     .kind = ValueKind::kDecimal,
     .needs = "the load in ohms, for example --load 8 (a number above 0)",
     .min = 0.0,
     .minExclusive = true,
     .empty = true},
    {.name = "--imd",
     .kind = ValueKind::kText,
     .needs = "the kind of intermodulation measurement: smpte, din or ccif",
     .accepts = [](std::string_view value) { return generator::ParseImdKind(value).has_value(); },
     .empty = true},
};
// ParseOptions applies these before any value is copied, so the code below relies on them: a
// loadOhms comes with an inputVolts, and a frequency text is never paired with --auto.
constexpr OptionRule kAnalyzeRules[] = {
    {OptionRule::Kind::kNeeds, "--load", "--input-volts", "power comes from the calibrated volts"},
    {OptionRule::Kind::kExcludes, "--frequency", "--auto", {}},
};

}  // namespace

std::optional<AnalyzeOptions> ParseAnalyzeOptions(std::span<const std::string_view> args,
                                                  std::string& error) {
    // args[0] is "--analyze".
    if (args.size() < 2 || args[1].empty() || args[1].starts_with("--")) {
        // An option in the file's place is not taken for a name: "--analyze --auto song.wav" is
        // refused here, before the table is consulted.
        error = "--analyze needs the sound file to analyse";
        return std::nullopt;
    }
    AnalyzeOptions options;
    options.file = std::string(args[1]);
    const OptionTable table{
        .face = "--analyze", .groups = {ConventionOptionGroup(), kAnalyzeOptions}, .rules = kAnalyzeRules};
    const std::optional<ParsedOptions> parsed = ParseOptions(args.subspan(2), table, error);
    if (!parsed) {
        return std::nullopt;
    }
    if (const std::optional<std::string_view> frequency = parsed->Optional("--frequency")) {
        // The row's check covers the form of the number, not its length: 1000 followed by a long
        // run of decimals passes it and is stopped here.
        if (frequency->size() > engine::PlainMeterControls::kReservedChars) {
            error = "--frequency '" + std::string(*frequency) + "' is too long";
            return std::nullopt;
        }
        options.frequency = std::string(*frequency);
    }
    options.everyBlock = parsed->Has("--every-block");
    if (const std::optional<std::string_view> output = parsed->Optional("--output")) {
        options.output = std::string(*output);
    }
    if (const std::optional<std::string_view> spectrum = parsed->Optional("--spectrum")) {
        options.spectrum = std::string(*spectrum);
    }
    options.inputVolts = parsed->Number("--input-volts");
    options.loadOhms = parsed->Number("--load");
    if (const std::optional<std::string_view> imd = parsed->Optional("--imd")) {
        // The row's check has already run the same parse on this text, so a given kind sets the
        // field.
        options.imd = generator::ParseImdKind(*imd);
    }
    // Follows the absence of --frequency, not the presence of --auto: with neither given it is
    // true, and --auto only spells out that default.
    options.autoFrequency = !parsed->Has("--frequency");
    options.conventions = ConventionsOf(*parsed).Over({});
    return options;
}

}  // namespace qm::app
