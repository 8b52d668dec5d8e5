#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/faces/CommandLine.h"
#include "app/faces/SoundFile.h"
#include "app/faces/StandardOutput.h"
#include "common/ConsoleMessage.h"
#include "common/NumberText.h"
#include "common/OptionParser.h"
#include "common/OutputDither.h"
#include "common/SafeFileWriter.h"
#include "common/SampleRates.h"
#include "common/WaveTypes.h"
#include "engine/OutputLimiter.h"
#include "generator/ToneGenerator.h"
#include "measure/SweepPlan.h"

// --generate: writes what the play buffer would receive from the generator alone (meter
// output muted), block by block through the same limiter and interleave as the output path,
// with the sweep ticks counted from the samples written so that the file is the same on every
// run and every machine.
namespace qm::app {

namespace {

constexpr std::int32_t kBlockFrames = 2048;
constexpr std::int64_t kMaxSeconds = 3600;             // one hour: at most 0.7 GB at 48000 Hz
constexpr std::int64_t kFinestSecond = 1'000'000'000;  // seconds are read exactly down to ns
constexpr std::int32_t kMinSweepMs = 1;
constexpr double kLowestHz = 1.0;
constexpr std::int32_t kMaxSweepMs = 10000;

// Bad input: the message is the one line shown on standard error.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// An output file that cannot be written: bad input, but no refused option.
class TargetError : public UsageError {
  public:
    using UsageError::UsageError;
};

struct Request {
    std::string path;
    std::int32_t sampleRate = 0;
    std::int64_t frames = 0;
    double scale = 1.0;  // the play volume below the generator's highest level, as a factor
    std::vector<generator::ToneRecord> tones;
    SampleFormat format = SampleFormat::kInt16;
    bool dither = false;  // TPDF dither of the format's LSB at its rounding
};

// What --seconds and --level need, in the messages of a value missing and of one refused.
const std::string kSecondsNeeds = "a number of seconds above 0 and at most " + std::to_string(kMaxSeconds);
constexpr std::string_view kLevelNeeds =
    "a level from -82.04 to -12.04 dBFS (the generator's highest level for one sine)";

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

bool IsRateText(std::string_view text) {
    const std::optional<std::int64_t> rate = ParseWhole(text);
    return rate && IsSampleRate(*rate);
}

// The frames of the seconds given as plain decimal text (digits, one optional point), read
// exactly and rounded to the nearest frame (a half up): 0.1 s at 44100 Hz is 4410 frames.
std::int64_t ParseFrames(std::string_view text, std::int32_t sampleRate) {
    const UsageError bad(ValueRefused("--seconds", kSecondsNeeds, text));
    if (!ParseDecimal(text)) {
        throw bad;  // the program's one form of a number
    }
    std::int64_t numerator = 0;
    std::int64_t denominator = 1;
    bool point = false;
    bool digits = false;
    bool finer = false;  // nonzero digits below 1 ns: counted as one more ns
    for (char c : text) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digits = true;
            if (numerator > kMaxSeconds * kFinestSecond) {
                throw bad;
            }
            if (point) {
                if (denominator == kFinestSecond) {
                    finer = finer || c != '0';
                    continue;
                }
                denominator *= 10;
            }
            numerator = numerator * 10 + (c - '0');
        } else {
            throw bad;
        }
    }
    if (finer) {
        ++numerator;
    }
    if (!digits || numerator == 0 || numerator > kMaxSeconds * denominator) {
        throw bad;
    }
    // At most 3600e9 x 192000, well within 64 bits.
    const std::int64_t frames = (2 * numerator * sampleRate + denominator) / (2 * denominator);
    if (frames == 0) {
        throw UsageError("--seconds " + Quoted(text) + " is shorter than one frame at " +
                         std::to_string(sampleRate) + " Hz");
    }
    return frames;
}

// The level of --level DBFS as the factor on the generator's signal: the generator plays its
// highest level (-12.04 dBFS for one sine, dB re a full-scale sine), and lower levels come
// from the output's volume, down to 70 dB below it, as they do for the play buffer.
double ParseLevelScale(std::string_view text) {
    const std::optional<double> dbfs = ParseDecimal(text);
    if (!dbfs || *dbfs > measure::kMaxToneDbfs + measure::kLevelSlackDb ||
        *dbfs < measure::kMinToneDbfs - 1e-9) {
        throw UsageError(ValueRefused("--level", kLevelNeeds, text));
    }
    return std::pow(10.0, (std::min(*dbfs, measure::kMaxToneDbfs) - measure::kMaxToneDbfs) / 20.0);
}

std::vector<std::string_view> SplitFields(std::string_view text) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t comma = text.find(',');
        fields.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos) {
            return fields;
        }
        text.remove_prefix(comma + 1);
    }
}

// TYPE,START or TYPE,START,END,SWEEP_MS[,loop], filled as the signal memory plays a stored
// signal: fixed tones do not sweep and have a step of 0.
generator::ToneRecord ParseTone(std::string_view text, std::int32_t sampleRate) {
    const std::string where = "--tone " + Quoted(text) + ": ";
    const std::vector<std::string_view> fields = SplitFields(text);
    if (fields.size() != 2 && fields.size() != 4 && fields.size() != 5) {
        throw UsageError(where + "expected TYPE,START or TYPE,START,END,SWEEP_MS[,loop]");
    }

    generator::ToneRecord tone;
    const std::optional<std::int16_t> type = WaveTypeNamed(fields[0]);
    if (!type) {
        throw UsageError(where + "unknown waveform " + Quoted(fields[0]) + " (" + WaveTypeNameList() + ")");
    }
    tone.waveType = *type;

    // A sine at half the rate or above has no samples of its own (it plays as silence or as
    // its alias), and one below 1 Hz is no tone: both are refused.
    const double nyquist = sampleRate / 2.0;
    const auto frequency = [&](std::string_view field, const char* name) {
        const std::optional<double> value = ParseDecimal(field);
        if (!value || *value < kLowestHz || *value >= nyquist) {
            throw UsageError(where + name + " frequency " + Quoted(field) +
                             " is not a number of at least 1 Hz and below " + std::to_string(sampleRate / 2) +
                             " Hz (half the rate)");
        }
        return *value;
    };
    tone.startFrequency = frequency(fields[1], "start");
    tone.endFrequency = tone.startFrequency;
    if (fields.size() >= 4) {
        tone.endFrequency = frequency(fields[2], "end");
        const std::optional<std::int64_t> sweepMs = ParseWhole(fields[3], kMinSweepMs, kMaxSweepMs);
        if (!sweepMs) {
            throw UsageError(where + "sweep time " + Quoted(fields[3]) +
                             " is not a whole number of ms from " + std::to_string(kMinSweepMs) + " to " +
                             std::to_string(kMaxSweepMs));
        }
        if (fields.size() == 5 && fields[4] != "loop") {
            throw UsageError(where + "the fifth field can only be \"loop\", not " + Quoted(fields[4]));
        }
        tone.sweeping = true;
        tone.sweepTimeMs = static_cast<std::int32_t>(*sweepMs);
        tone.sweepStep = (tone.endFrequency - tone.startFrequency) / tone.sweepTimeMs;
        tone.looping = fields.size() == 5;
    }
    tone.frequency = tone.startFrequency;
    tone.sweepFrequency = tone.startFrequency;
    tone.preparedFrequency = 0.0;  // every tone starts at phase 0
    return tone;
}

// Checks every argument before anything touches the file system.
Request ParseRequest(std::span<const std::string_view> args) {
    if (args.size() < 2 || args[1].empty() || args[1].starts_with("--")) {
        throw UsageError("--generate needs the path of the sound file to write, first");
    }
    Request request;
    request.path = std::string(args[1]);
    // The values are taken as they stand (even an empty one, or one that starts with "--") and
    // read below, where each is refused with what it should be.
    static const std::string rateNeeds = "the sample rate in Hz: " + SampleRateList();
    static const OptionRow kGenerateOptions[] = {
        {.name = "--rate",
         .kind = ValueKind::kText,
         .needs = rateNeeds,
         .accepts = IsRateText,
         .empty = true},
        {.name = "--seconds", .kind = ValueKind::kText, .needs = kSecondsNeeds, .empty = true},
        {.name = "--tone",
         .kind = ValueKind::kText,
         .needs = "a tone: TYPE,START or TYPE,START,END,SWEEP_MS[,loop]",
         .repeatable = true,
         .empty = true},
        {.name = "--format",
         .kind = ValueKind::kText,
         .needs = "the sample format: 16, 24 or 32f",
         .accepts = [](std::string_view value) { return ParseSampleFormat(value).has_value(); },
         .empty = true},
        {.name = "--level", .kind = ValueKind::kText, .needs = kLevelNeeds, .empty = true},
        Flag("--dither"),
    };
    const OptionTable table{.face = "--generate", .groups = {kGenerateOptions}};
    std::string error;
    const std::optional<ParsedOptions> parsed = ParseOptions(args.subspan(2), table, error);
    if (!parsed) {
        throw UsageError(error);
    }
    for (const char* required : {"--rate", "--seconds", "--tone"}) {
        if (!parsed->Has(required)) {
            throw UsageError(std::string("--generate needs ") + required);
        }
    }
    request.dither = parsed->Has("--dither");
    const std::span<const std::string_view> tones = parsed->Values("--tone");
    const std::optional<std::string_view> format = parsed->Optional("--format");
    const std::optional<std::string_view> level = parsed->Optional("--level");
    const std::string_view rate = parsed->Value("--rate");
    const std::string_view seconds = parsed->Value("--seconds");
    if (tones.size() > static_cast<std::size_t>(generator::kMaxPlayingTones)) {
        throw UsageError(std::to_string(tones.size()) + " tones given; at most " +
                         std::to_string(generator::kMaxPlayingTones) + " play together");
    }
    if (format) {
        request.format = *ParseSampleFormat(*format);
    }
    if (request.format == SampleFormat::kFloat32 && SoundFileWriter::IsFlacName(request.path)) {
        throw UsageError(Quoted(request.path) +
                         ": FLAC holds 16-bit or 24-bit samples; use --format 16 or 24");
    }
    request.sampleRate = static_cast<std::int32_t>(*ParseWhole(rate));
    request.frames = ParseFrames(seconds, request.sampleRate);
    if (level) {
        request.scale = ParseLevelScale(*level);
    }
    for (std::string_view tone : tones) {
        request.tones.push_back(ParseTone(tone, request.sampleRate));
    }
    try {
        SafeFileWriter::CheckTarget(request.path);
    } catch (const SafeFileError& e) {
        throw TargetError(Quoted(request.path) + " " + e.reason());
    }
    if (!SoundFileWriter::IsWavName(request.path) && !SoundFileWriter::IsFlacName(request.path)) {
        throw UsageError(Quoted(request.path) +
                         ": the file's name ends in .wav or .flac (the two formats --generate writes)");
    }
    return request;
}

// The file appears (or replaces an older one) only once it is complete, and only when the
// line saying what it holds has reached standard output: a failure or a signal on the way
// leaves the folder as it was.
void WriteSignal(const Request& request) {
    generator::ToneGenerator generator;
    generator.sampleRate = request.sampleRate;
    generator.toneCount = static_cast<std::int32_t>(request.tones.size());
    for (std::size_t k = 0; k < request.tones.size(); ++k) {
        generator.tones[k] = request.tones[k];
    }
    generator.PrepareTones();
    generator.generatorRunning = true;
    // As the signal memory starts: the sweep timer runs while a tone sweeps, and the
    // generator runs its ticks from the samples it renders.
    generator.HiTimer1.SetEnabled(
        std::any_of(request.tones.begin(), request.tones.end(),
                    [](const generator::ToneRecord& tone) { return tone.sweeping; }));

    SoundFileWriter writer(request.path, request.sampleRate, request.format, request.frames);
    std::vector<double> right(kBlockFrames);
    std::vector<double> left(kBlockFrames);
    std::vector<std::int16_t> outBlock(2 * kBlockFrames);
    std::vector<double> wideBlock(2 * kBlockFrames);
    OutputDither dither;
    dither.SetEnabled(request.dither);
    // Blocks of 2048 frames as the output path renders them, the last one cut to the length.
    for (std::int64_t done = 0; done < request.frames; done += kBlockFrames) {
        const auto count =
            static_cast<std::int32_t>(std::min<std::int64_t>(kBlockFrames, request.frames - done));
        std::fill(right.begin(), right.end(), 0.0);
        std::fill(left.begin(), left.end(), 0.0);
        generator.AddGeneratorTones(right.data(), left.data(), count);
        engine::LimitFrameLength(right.data(), left.data(), count);
        if (request.format == SampleFormat::kInt16) {
            engine::Interleave(right.data(), left.data(), outBlock.data(), count, request.scale, &dither);
            writer.WriteStereo(
                std::span<const std::int16_t>(outBlock.data(), 2 * static_cast<std::size_t>(count)));
        } else {
            // Rounded once to the wider format's step, as a stream of that format is.
            engine::InterleaveUnrounded(right.data(), left.data(), wideBlock.data(), count, request.scale);
            engine::RoundToFormat(wideBlock.data(), 2 * count, request.format, &dither);
            writer.WriteStereo(
                std::span<const double>(wideBlock.data(), 2 * static_cast<std::size_t>(count)));
        }
    }
    writer.Finish();
    std::printf("%s: %lld frames of %s stereo at %d Hz%s\n", OneLine(request.path).c_str(),
                static_cast<long long>(request.frames),
                std::string(SampleFormatCaption(request.format)).c_str(), request.sampleRate,
                writer.rf64() ? ", as RF64 (its data passes the 4 GiB a WAV file can hold)" : "");
    if (const std::string failed = StandardOutputFailure(); !failed.empty()) {
        throw std::runtime_error(
            request.path +
            ": not written: the line saying what it holds cannot be written to standard output (" + failed +
            ")");
    }
    writer.Close();
}

}  // namespace

int RunGenerateCommand(std::span<const std::string_view> args) {
    try {
        Request request;
        try {
            request = ParseRequest(args);
        } catch (const TargetError&) {
            throw;
        } catch (const UsageError& error) {
            throw UsageError(error.what() + std::string(kHelpHint));
        }
        try {
            WriteSignal(request);
        } catch (const std::runtime_error& error) {
            std::string_view reason = error.what();
            if (reason.starts_with(request.path + ": ")) {
                reason.remove_prefix(request.path.size() + 2);
            }
            throw UsageError(Quoted(request.path) + ": " + std::string(reason));
        }
        return 0;
    } catch (const std::exception& error) {
        PrintMessage(error.what());
        return 2;
    }
}

}  // namespace qm::app
