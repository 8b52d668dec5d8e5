#include "app/sweep/MeasureOptions.h"

#include <set>

#include "common/ConsoleMessage.h"
#include "common/NumberText.h"
#include "common/SafeFileWriter.h"
#include "common/SameFile.h"

namespace qm::app {

namespace {

constexpr std::string_view kFigureNames = "dynamic-range, idle-noise, crosstalk, channel-match or linearity";

std::optional<MeasureOptions> ReadMeasureOptions(std::span<const std::string_view> args, std::string& error,
                                                 bool& fileError) {
    MeasureOptions options;
    const std::optional<measure::Figure> figure =
        args.size() >= 2 ? measure::ParseFigure(args[1]) : std::nullopt;
    if (!figure) {
        error = "--measure needs the figure to measure: " + std::string(kFigureNames);
        return std::nullopt;
    }
    options.figure = *figure;
    std::set<std::string_view> given;
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const bool hasValue = i + 1 < args.size() && !args[i + 1].empty();
        if (!given.insert(arg).second) {
            error = std::string(arg) + " is given twice";
            return std::nullopt;
        }
        if (arg == "--settings") {
            if (!hasValue) {
                error = "--settings needs the path of a settings file";
                return std::nullopt;
            }
            options.settingsFile = std::string(args[++i]);
        } else if (arg == "--output") {
            if (!hasValue || args[i + 1].starts_with("--")) {
                error = "--output needs the path of the CSV file to write";
                return std::nullopt;
            }
            options.output = std::string(args[++i]);
        } else if (arg == "--os-major") {
            if (!ReadOsMajor(args, i, options.osMajor, error)) {
                return std::nullopt;
            }
        } else {
            error = "unknown argument \"" + std::string(arg) + "\" for --measure";
            return std::nullopt;
        }
    }
    if (!options.output.empty()) {
        if (!options.settingsFile.empty() && SameFile(options.output, options.settingsFile)) {
            error = "the CSV file " + options.output + " is the --settings file; choose another file";
            return std::nullopt;
        }
        try {
            SafeFileWriter::CheckWritable(options.output);  // before the measurement runs
        } catch (const SafeFileError& e) {
            error = "the CSV file " + e.path() + " cannot be written: " + e.reason();
            fileError = true;
            return std::nullopt;
        }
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
