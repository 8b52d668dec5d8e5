#include "app/sweep/SweepOptions.h"

#include <algorithm>
#include <climits>
#include <set>

#include "common/ConsoleMessage.h"
#include "common/NumberText.h"
#include "common/SafeFileWriter.h"
#include "common/SameFile.h"

namespace qm::app {

namespace {

// The options each sweep takes, with what their value is.
struct OptionText {
    std::string_view name;
    const char* value;
};
constexpr OptionText kFrequencyOptions[] = {{"--from", "a frequency in Hz"},
                                            {"--to", "a frequency in Hz"},
                                            {"--points-per-octave", "a whole number of points, 1 or more"},
                                            {"--level", "a level in dBFS"},
                                            {"--method", "stepped or swept"},
                                            {"--seconds", "the sweep's length in seconds"},
                                            {"--response", "the path of the response's CSV file"}};
constexpr OptionText kLevelOptions[] = {{"--frequency", "a frequency in Hz"},
                                        {"--from", "a level in dBFS"},
                                        {"--to", "a level in dBFS"},
                                        {"--step", "a step in dB"}};

const OptionText* FindOption(SweepKind kind, std::string_view name) {
    const std::span<const OptionText> options =
        kind == SweepKind::kFrequency ? std::span<const OptionText>(kFrequencyOptions) : kLevelOptions;
    for (const OptionText& option : options) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

// Stores one option's value; false when it is not one.
bool SetValue(SweepOptions& options, std::string_view name, std::string_view text) {
    if (name == "--points-per-octave") {
        const std::optional<std::int64_t> points = ParseWhole(text, INT32_MIN, INT32_MAX);
        options.frequency.pointsPerOctave = static_cast<std::int32_t>(points.value_or(0));
        return points.has_value();
    }
    if (name == "--method") {
        options.method = text == "swept" ? SweepMethod::kSwept : SweepMethod::kStepped;
        return text == "swept" || text == "stepped";
    }
    if (name == "--response") {
        options.response = std::string(text);
        return !text.empty() && !text.starts_with("--");
    }
    const std::optional<double> parsed = ParseDecimal(text);
    if (!parsed) {
        return false;
    }
    const double value = *parsed;
    const bool frequency = options.kind == SweepKind::kFrequency;
    if (name == "--from") {
        (frequency ? options.frequency.fromHz : options.level.fromDbfs) = value;
    } else if (name == "--to") {
        (frequency ? options.frequency.toHz : options.level.toDbfs) = value;
        options.frequencyToGiven = frequency;
    } else if (name == "--level") {
        options.frequency.levelDbfs = value;
    } else if (name == "--frequency") {
        options.level.frequencyHz = value;
    } else if (name == "--seconds") {
        options.sweptSeconds = value;
    } else {
        options.level.stepDb = value;
    }
    return true;
}

// ParseSweepOptions without the pointer to --help; `fileError` is set when the refusal is of a
// file that cannot be written, not of an option.
std::optional<SweepOptions> ReadSweepOptions(std::span<const std::string_view> args, std::string& error,
                                             bool& fileError) {
    SweepOptions options;
    const std::string_view face = args.empty() ? std::string_view() : args.front();
    options.kind = face == "--sweep-level" ? SweepKind::kLevel : SweepKind::kFrequency;
    if (args.size() < 2 || args[1].empty() || args[1].starts_with("--")) {
        error = std::string(face) + " needs the path of the CSV file to write";
        return std::nullopt;
    }
    options.output = std::string(args[1]);
    std::set<std::string_view> given;
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (!given.insert(arg).second) {
            error = std::string(arg) + " is given twice";
            return std::nullopt;
        }
        const engine::ConventionOption convention =
            engine::ReadConventionOption(args, i, options.conventions, error);
        if (convention == engine::ConventionOption::kRefused) {
            return std::nullopt;
        }
        if (convention == engine::ConventionOption::kRead) {
            continue;
        }
        if (arg == "--settings") {
            if (!hasValue || args[i + 1].empty()) {
                error = "--settings needs the path of a settings file";
                return std::nullopt;
            }
            options.settingsFile = std::string(args[++i]);
        } else if (arg == "--os-major") {
            if (!ReadOsMajor(args, i, options.osMajor, error)) {
                return std::nullopt;
            }
        } else if (arg == "--imd") {
            const std::optional<generator::ImdKind> kind =
                hasValue ? generator::ParseImdKind(args[i + 1]) : std::nullopt;
            if (options.kind != SweepKind::kLevel) {
                error = "--imd goes with --sweep-level: the pair's frequencies are fixed by its kind";
                return std::nullopt;
            }
            if (!kind) {
                error = "--imd needs the kind of intermodulation measurement: smpte, din or ccif";
                return std::nullopt;
            }
            options.imd = kind;
            ++i;
        } else if (const StoreArgument read = ReadStoreArgument(args, i, options.store, error);
                   read != StoreArgument::kOther) {
            if (read == StoreArgument::kBad) {
                return std::nullopt;
            }
        } else if (const OptionText* option = FindOption(options.kind, arg); option != nullptr) {
            if (!hasValue || !SetValue(options, arg, args[i + 1])) {
                error = std::string(arg) + " needs " + option->value;
                return std::nullopt;
            }
            ++i;
        } else {
            error = "unknown argument \"" + std::string(arg) + "\" for " + std::string(face);
            return std::nullopt;
        }
    }
    if (!CheckStoreOptions(options.store, error)) {
        return std::nullopt;
    }
    if (options.imd && given.contains("--frequency")) {
        error = "--frequency does not go with --imd: the pair's frequencies are fixed by its kind";
        return std::nullopt;
    }
    const bool swept = options.method == SweepMethod::kSwept;
    if (swept && given.contains("--points-per-octave")) {
        error = "--points-per-octave is for --method stepped; a swept sine reads every frequency";
        return std::nullopt;
    }
    if (swept && options.conventions.any()) {
        error =
            "--bandwidth, --highpass, --weighting and --thdn-reference are for --method stepped; a swept "
            "sine reads its harmonics from its own response";
        return std::nullopt;
    }
    if (!swept && given.contains("--seconds")) {
        error = "--seconds is for --method swept";
        return std::nullopt;
    }
    if (!options.settingsFile.empty() && SameFile(options.output, options.settingsFile)) {
        error = "the CSV file " + options.output + " is the --settings file; choose another file";
        return std::nullopt;
    }
    if (!options.response.empty() &&
        (options.response == options.output || SameFile(options.response, options.output))) {
        error = "--response needs a file of its own, not the sweep's CSV file";
        return std::nullopt;
    }
    if (!options.response.empty() && !options.settingsFile.empty() &&
        SameFile(options.response, options.settingsFile)) {
        error = "the CSV file " + options.response + " is the --settings file; choose another file";
        return std::nullopt;
    }
    try {
        if (swept) {
            // As below: only a frequency beyond every rate's range is refused now.
            measure::CheckSweptFrequencyAtAnyRate(options.frequency.fromHz, "The start frequency");
            measure::CheckSweptFrequencyAtAnyRate(options.frequency.toHz, "The end frequency");
            measure::CheckSweptSineSettings(SweptSettingsOf(options, measure::kHighestSweepRate),
                                            measure::kHighestSweepRate);
        } else {
            // The rate in use is not known yet: a frequency beyond every rate's range is refused
            // now, the rest when the sweep starts at its rate.
            if (options.kind == SweepKind::kLevel) {
                measure::CheckFrequencyAtAnyRate(options.level.frequencyHz, "The frequency");
            } else {
                measure::CheckFrequencyAtAnyRate(options.frequency.fromHz, "The start frequency");
                measure::CheckFrequencyAtAnyRate(options.frequency.toHz, "The end frequency");
            }
            SweepPointsOf(options, measure::kHighestSweepRate);
        }
        SafeFileWriter::CheckWritable(options.output);  // before the whole sweep runs
        if (!options.response.empty()) {
            SafeFileWriter::CheckWritable(options.response);
        }
    } catch (const measure::SweepSettingsError& e) {
        error = e.what();
        return std::nullopt;
    } catch (const SafeFileError& e) {
        error = "the CSV file " + e.path() + " cannot be written: " + e.reason();
        fileError = true;
        return std::nullopt;
    }
    return options;
}

}  // namespace

std::optional<SweepOptions> ParseSweepOptions(std::span<const std::string_view> args, std::string& error) {
    bool fileError = false;
    std::optional<SweepOptions> options = ReadSweepOptions(args, error, fileError);
    if (!options && !fileError) {
        error += kHelpHint;
    }
    return options;
}

measure::SweptSineSettings SweptSettingsOf(const SweepOptions& options, std::int32_t sampleRate) {
    measure::SweptSineSettings settings;
    settings.fromHz = options.frequency.fromHz;
    settings.toHz = options.frequencyToGiven
                        ? options.frequency.toHz
                        : std::min(options.frequency.toHz, measure::BandTopHz(sampleRate));
    settings.seconds = options.sweptSeconds;
    settings.levelDbfs = options.frequency.levelDbfs;
    measure::CheckSweptSineSettings(settings, sampleRate);
    return settings;
}

std::vector<measure::SweepPoint> SweepPointsOf(const SweepOptions& options, std::int32_t sampleRate) {
    if (options.kind == SweepKind::kLevel) {
        return measure::LevelSweepPoints(options.level, sampleRate);
    }
    measure::FrequencySweepSettings settings = options.frequency;
    if (!options.frequencyToGiven) {
        settings.toHz = std::min(settings.toHz, measure::BandTopHz(sampleRate));
    }
    return measure::FrequencySweepPoints(settings, sampleRate);
}

}  // namespace qm::app
