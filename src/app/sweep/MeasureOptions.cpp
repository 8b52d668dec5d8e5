/*
 * Turns the arguments of --measure into MeasureOptions or a one-line error. The figure's name is
 * read by position, the rest goes through the common option table, and the output path is checked
 * last. The public function adds the help hint to errors in the arguments, but not to a file that
 * cannot be written.
 */
#include "app/sweep/MeasureOptions.h"

#include "app/sweep/CsvOutputs.h"
#include "common/ConsoleMessage.h"
#include "common/OptionParser.h"

namespace qm::app {

namespace {

constexpr std::string_view kFigureNeeds =
    "the figure to measure: dynamic-range, idle-noise, crosstalk, channel-match or linearity";

// Expects args[0] to be --measure and args[1] the figure. `fileError` is set only when the output
// cannot be written.
std::optional<MeasureOptions> ReadMeasureOptions(std::span<const std::string_view> args, std::string& error,
                                                 bool& fileError) {
    MeasureOptions options;
    const std::optional<measure::Figure> figure =
        args.size() >= 2 ? measure::ParseFigure(args[1]) : std::nullopt;
    if (!figure) {
        // A following option does not count as a figure: "--measure --output a.csv" reports a
        // missing value, "--measure loudness" a refused one.
        error = args.size() >= 2 && !args[1].empty() && !args[1].starts_with("--")
                    ? ValueRefused("--measure", kFigureNeeds, args[1])
                    : ValueMissing("--measure", kFigureNeeds);
        return std::nullopt;
    }
    options.figure = *figure;
    static constexpr OptionRow kMeasureOptions[] = {
        kSettingsOption,
        {.name = "--output",
         .kind = ValueKind::kText,
         .needs = "the path of the CSV file to write",
         .dashes = false},
        kOsMajorOption,
    };
    const OptionTable table{.face = "--measure", .groups = {kMeasureOptions}};
    // A figure was parsed, so there are at least two arguments and subspan(2) is within range; it
    // may be empty.
    const std::optional<ParsedOptions> parsed = ParseOptions(args.subspan(2), table, error);
    if (!parsed) {
        return std::nullopt;
    }
    options.settingsFile = std::string(parsed->Value("--settings"));
    options.output = std::string(parsed->Value("--output"));
    options.osMajor = OsMajorOf(*parsed);
    if (const std::optional<std::string> refused =
            CsvOnTheSettingsFile({options.output}, options.settingsFile)) {
        error = *refused;
        return std::nullopt;
    }
    if (const std::optional<std::string> refused = CsvNotWritable({options.output})) {
        error = *refused;
        fileError = true;
        return std::nullopt;
    }
    return options;
}

}  // namespace

std::optional<MeasureOptions> ParseMeasureOptions(std::span<const std::string_view> args,
                                                  std::string& error) {
    bool fileError = false;
    std::optional<MeasureOptions> options = ReadMeasureOptions(args, error, fileError);
    if (!options && !fileError) {
        error += kHelpHint;
    }
    return options;
}

}  // namespace qm::app
