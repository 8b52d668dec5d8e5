/*
 * Turns the arguments of a command-line sweep into SweepOptions and, later, those options into the
 * points or the swept sine for a given sample rate. ParseSweepOptions wraps ReadSweepOptions,
 * which picks the sweep's kind from the first argument, parses the rest against that kind's table,
 * copies the values over and then checks how they combine. The last checks build the sweep once at
 * the highest rate and look at the output files. SweepPointsOf and SweptSettingsOf serve both that
 * trial and the real rate, so both go through the same code.
 */
#include "app/sweep/SweepOptions.h"

#include <algorithm>
#include <climits>

#include "app/faces/ConventionOptions.h"
#include "app/sweep/CsvOutputs.h"
#include "common/ConsoleMessage.h"
#include "common/NumberText.h"
#include "common/OptionParser.h"
#include "common/SameFile.h"

namespace qm::app {

namespace {

// Uses the parser that SetValues uses for --imd, so the check and the later conversion cannot
// disagree on which words are kinds.
bool IsImdKind(std::string_view value) {
    return generator::ParseImdKind(value).has_value();
}

constexpr std::string_view kMethods[] = {"stepped", "swept"};

// The options each sweep takes, with what their value is.
constexpr OptionRow kFrequencyOptions[] = {
    {.name = "--from", .kind = ValueKind::kDecimal, .needs = "a frequency in Hz", .empty = true},
    {.name = "--to", .kind = ValueKind::kDecimal, .needs = "a frequency in Hz", .empty = true},
    {.name = "--points-per-octave",
     .kind = ValueKind::kWhole,
     .needs = "a whole number of points, 1 or more",
     .min = INT32_MIN,
     .max = INT32_MAX,
     .empty = true},
    {.name = "--level", .kind = ValueKind::kDecimal, .needs = "a level in dBFS", .empty = true},
    {.name = "--method",
     .kind = ValueKind::kChoice,
     .needs = "stepped or swept",
     .choices = kMethods,
     .empty = true},
    {.name = "--seconds",
     .kind = ValueKind::kDecimal,
     .needs = "the sweep's length in seconds",
     .empty = true},
    {.name = "--response",
     .kind = ValueKind::kText,
     .needs = "the path of the response's CSV file",
     .dashes = false},
};
// --from and --to are levels in dBFS in this table and frequencies in Hz in the one above; the
// sweep's kind decides which table is read.
constexpr OptionRow kLevelOptions[] = {
    {.name = "--frequency", .kind = ValueKind::kDecimal, .needs = "a frequency in Hz", .empty = true},
    {.name = "--from", .kind = ValueKind::kDecimal, .needs = "a level in dBFS", .empty = true},
    {.name = "--to", .kind = ValueKind::kDecimal, .needs = "a level in dBFS", .empty = true},
    {.name = "--step", .kind = ValueKind::kDecimal, .needs = "a step in dB", .empty = true},
    {.name = "--imd",
     .kind = ValueKind::kText,
     .needs = "the kind of intermodulation measurement: smpte, din or ccif",
     .accepts = IsImdKind,
     .empty = true},
};
constexpr OptionRow kSweepOptions[] = {kSettingsOption, kOsMajorOption};

constexpr std::string_view kPairFixed = "the pair's frequencies are fixed by its kind";
constexpr OptionRule kLevelRules[] = {{OptionRule::Kind::kExcludes, "--frequency", "--imd", kPairFixed}};
// Goes into the table as `elsewhere` for a frequency sweep, whose own rows have no --imd.
constexpr OptionRule kFrequencyElsewhere[] = {
    {OptionRule::Kind::kNeeds, "--imd", "--sweep-level", kPairFixed}};

// The values read into `options`.
void SetValues(SweepOptions& options, const ParsedOptions& parsed) {
    // Writes a field only when its option has a number, so an option left out keeps the default
    // that SweepOptions was made with.
    const auto set = [&](std::string_view name, double& field) {
        if (const std::optional<double> value = parsed.Number(name)) {
            field = *value;
        }
    };
    if (options.kind == SweepKind::kFrequency) {
        set("--from", options.frequency.fromHz);
        set("--to", options.frequency.toHz);
        set("--level", options.frequency.levelDbfs);
        set("--seconds", options.sweptSeconds);
        // Remembered apart from the value, because a --to typed with the default's number must
        // still count as given: SweptSettingsOf and SweepPointsOf lower the end only when it was
        // not.
        options.frequencyToGiven = parsed.Has("--to");
        if (const std::optional<double> points = parsed.Number("--points-per-octave")) {
            // The option's row has the limits of a 32-bit integer as its min and max, which is
            // what this cast needs.
            options.frequency.pointsPerOctave = static_cast<std::int32_t>(*points);
        }
        // Any value but "swept" means stepped. A level sweep never gets to this line and keeps the
        // stepped default, which the checks on `swept` in ReadSweepOptions count on.
        options.method = parsed.Value("--method") == "swept" ? SweepMethod::kSwept : SweepMethod::kStepped;
        options.response = std::string(parsed.Value("--response"));
    } else {
        set("--frequency", options.level.frequencyHz);
        set("--from", options.level.fromDbfs);
        set("--to", options.level.toDbfs);
        set("--step", options.level.stepDb);
        if (const std::optional<std::string_view> imd = parsed.Optional("--imd")) {
            options.imd = generator::ParseImdKind(*imd);
        }
    }
    options.settingsFile = std::string(parsed.Value("--settings"));
    options.osMajor = OsMajorOf(parsed);
    options.conventions = ConventionsOf(parsed);
    options.store = StoreOptionsOf(parsed);
}

// ParseSweepOptions without the pointer to --help; `fileError` is set when the refusal is of a
// file that cannot be written, not of an option.
std::optional<SweepOptions> ReadSweepOptions(std::span<const std::string_view> args, std::string& error,
                                             bool& fileError) {
    SweepOptions options;
    const std::string_view face = args.empty() ? std::string_view() : args.front();
    // Every first argument other than --sweep-level, a missing one included, counts as a frequency
    // sweep.
    options.kind = face == "--sweep-level" ? SweepKind::kLevel : SweepKind::kFrequency;
    // The size is tested first because args[1] and the subspan(2) below need two arguments. A path
    // starting with "--" is taken for an option whose file was forgotten: in "--sweep-level --step
    // 1" the second argument is refused as a path.
    if (args.size() < 2 || args[1].empty() || args[1].starts_with("--")) {
        error = std::string(face) + " needs the path of the CSV file to write";
        return std::nullopt;
    }
    options.output = std::string(args[1]);
    const bool frequency = options.kind == SweepKind::kFrequency;
    const OptionTable table{
        .face = face,
        .groups = {frequency ? std::span<const OptionRow>(kFrequencyOptions) : kLevelOptions, kSweepOptions,
                   ConventionOptionGroup(), StoreOptionGroup()},
        .rules = frequency ? std::span<const OptionRule>() : kLevelRules,
        .elsewhere =
            frequency ? std::span<const OptionRule>(kFrequencyElsewhere) : std::span<const OptionRule>()};
    // Skips the sweep's name and its file; `error` is left as ParseOptions set it.
    const std::optional<ParsedOptions> parsed = ParseOptions(args.subspan(2), table, error);
    if (!parsed) {
        return std::nullopt;
    }
    SetValues(options, *parsed);
    if (!CheckStoreOptions(options.store, error)) {
        return std::nullopt;
    }
    const bool swept = options.method == SweepMethod::kSwept;
    // Asks whether the option was given, not what its value is, since pointsPerOctave has a value
    // either way and typing the default's number is refused too.
    if (swept && parsed->Has("--points-per-octave")) {
        error = GoesWith("--points-per-octave", "--method stepped", "a swept sine reads every frequency");
        return std::nullopt;
    }
    if (swept && options.conventions.any()) {
        error = GoWith({"--bandwidth", "--highpass", "--weighting", "--thdn-reference"}, "--method stepped",
                       "a swept sine reads its harmonics from its own response");
        return std::nullopt;
    }
    if (!swept && parsed->Has("--seconds")) {
        error = GoesWith("--seconds", "--method swept");
        return std::nullopt;
    }
    if (const std::optional<std::string> refused =
            CsvOnTheSettingsFile({options.output}, options.settingsFile)) {
        error = *refused;
        return std::nullopt;
    }
    // Equal texts are refused without asking the file system, and SameFile is then asked about
    // paths that are spelled differently. Both tables written to one file would leave only one of
    // them readable.
    if (!options.response.empty() &&
        (options.response == options.output || SameFile(options.response, options.output))) {
        error = "--response needs a file of its own, not the sweep's CSV file";
        return std::nullopt;
    }
    if (const std::optional<std::string> refused =
            CsvOnTheSettingsFile({options.response}, options.settingsFile)) {
        error = *refused;
        return std::nullopt;
    }
    try {
        // The trial uses the highest sweep rate, since a sweep refused there for its band could
        // not run at a lower rate either. What passes can still be refused later, when the same
        // functions run at the devices' rate.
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
            // The points are thrown away; the call is made for the SweepSettingsError it throws
            // when the settings give no sweep.
            SweepPointsOf(options, measure::kHighestSweepRate);
        }
    } catch (const measure::SweepSettingsError& e) {
        // The exception ends here and its text becomes the error line, so callers of
        // ParseSweepOptions see bad settings and bad options in the same way.
        error = e.what();
        return std::nullopt;
    }
    // Comes after the checks of the settings, so a mistake in the options is reported before a
    // trouble with the files. `response` is passed along even when it is empty.
    if (const std::optional<std::string> refused = CsvNotWritable({options.output, options.response})) {
        error = *refused;  // before the whole sweep runs
        fileError = true;
        return std::nullopt;
    }
    return options;
}

}  // namespace

std::optional<SweepOptions> ParseSweepOptions(std::span<const std::string_view> args, std::string& error) {
    bool fileError = false;
    std::optional<SweepOptions> options = ReadSweepOptions(args, error, fileError);
    // The pointer to --help is added to refusals of options alone; for a file that cannot be
    // written the help text would be of no use. `error` is untouched when parsing succeeds.
    if (!options && !fileError) {
        error += kHelpHint;
    }
    return options;
}

// Lowers the end to the band's top at this rate when --to was not given. With a default end of
// 20000 Hz and a band top of, say, 15000 Hz, the sweep ends at 15000 Hz. An end that was typed
// stays as it is, so the check below judges the person's own number instead of a silently changed
// one.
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

// A level sweep passes its settings on unchanged. A frequency sweep works on a copy, so that the
// end lowered for one rate does not stay in `options` when they are used again at another.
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
