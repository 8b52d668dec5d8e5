#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/faces/CommandLine.h"
#include "app/faces/SoundFile.h"
#include "common/ConsoleMessage.h"
#include "common/NumberText.h"
#include "common/OutputDither.h"
#include "common/SafeFileWriter.h"
#include "common/SampleRates.h"
#include "engine/OutputLimiter.h"
#include "generator/ToneGenerator.h"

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
constexpr const char* kUsage =
    "--generate OUT.wav|OUT.flac --rate HZ --seconds S --tone TONE [--tone TONE ...] [--format 16|24|32f] "
    "[--dither]";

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
    std::int64_t blocks = 0;
    std::vector<generator::ToneRecord> tones;
    SampleFormat format = SampleFormat::kInt16;
    bool dither = false;  // TPDF dither of the format's LSB at its rounding
};

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

std::int32_t ParseRate(std::string_view text) {
    const std::optional<std::int64_t> rate = ParseWhole(text);
    if (!rate || !IsSampleRate(*rate)) {
        throw UsageError("--rate " + Quoted(text) + " is not one of " + SampleRateList());
    }
    return static_cast<std::int32_t>(*rate);
}

// Whole blocks needed for the seconds given as plain decimal text (digits, one optional
// point): read exactly, so that a duration of whole blocks never gains one by rounding.
std::int64_t ParseBlocks(std::string_view text, std::int32_t sampleRate) {
    const UsageError bad("--seconds " + Quoted(text) + " is not a number of seconds above 0 and at most " +
                         std::to_string(kMaxSeconds));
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
    // At most 3600e9 x 48000, well within 64 bits.
    const std::int64_t frameUnits = numerator * sampleRate;
    const std::int64_t blockUnits = denominator * kBlockFrames;
    return (frameUnits + blockUnits - 1) / blockUnits;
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
    static constexpr std::array<std::string_view, 4> kTypeNames = {"sine", "square", "triangle", "sawtooth"};
    bool known = false;
    for (std::size_t t = 0; t < kTypeNames.size(); ++t) {
        if (fields[0] == kTypeNames[t]) {
            tone.waveType = static_cast<std::int16_t>(t);
            known = true;
        }
    }
    if (!known) {
        throw UsageError(where + "unknown waveform " + Quoted(fields[0]) +
                         " (sine, square, triangle or sawtooth)");
    }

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
        throw UsageError(std::string("the output file comes first: ") + kUsage);
    }
    Request request;
    request.path = std::string(args[1]);
    std::optional<std::string_view> rate;
    std::optional<std::string_view> seconds;
    std::optional<std::string_view> format;
    std::vector<std::string_view> tones;
    for (std::size_t i = 2; i < args.size(); i += 2) {
        const std::string_view option = args[i];
        if (option == "--dither") {
            if (request.dither) {
                throw UsageError("--dither is given twice");
            }
            request.dither = true;
            --i;  // a flag without a value
            continue;
        }
        if (option != "--rate" && option != "--seconds" && option != "--tone" && option != "--format") {
            throw UsageError("unknown argument " + Quoted(option) + " for --generate");
        }
        if (i + 1 >= args.size()) {
            throw UsageError(std::string(option) + " needs a value");
        }
        const std::string_view value = args[i + 1];
        if (option == "--tone") {
            tones.push_back(value);
            continue;
        }
        std::optional<std::string_view>& slot = option == "--rate"     ? rate
                                                : option == "--format" ? format
                                                                       : seconds;
        if (slot) {
            throw UsageError(std::string(option) + " is given twice");
        }
        slot = value;
    }
    if (!rate || !seconds || tones.empty()) {
        throw UsageError(std::string(!rate      ? "--rate"
                                     : !seconds ? "--seconds"
                                                : "--tone") +
                         " is missing; usage: " + kUsage);
    }
    if (tones.size() > static_cast<std::size_t>(generator::kMaxPlayingTones)) {
        throw UsageError(std::to_string(tones.size()) + " tones given; at most " +
                         std::to_string(generator::kMaxPlayingTones) + " play together");
    }
    if (format) {
        const std::optional<SampleFormat> known = ParseSampleFormat(*format);
        if (!known) {
            throw UsageError("--format " + Quoted(*format) + " is not one of 16, 24, 32f");
        }
        request.format = *known;
    }
    if (request.format == SampleFormat::kFloat32 && SoundFileWriter::IsFlacName(request.path)) {
        throw UsageError(Quoted(request.path) +
                         ": FLAC holds 16-bit or 24-bit samples; use --format 16 or 24");
    }
    request.sampleRate = ParseRate(*rate);
    request.blocks = ParseBlocks(*seconds, request.sampleRate);
    for (std::string_view tone : tones) {
        request.tones.push_back(ParseTone(tone, request.sampleRate));
    }
    try {
        SafeFileWriter::CheckTarget(request.path);
    } catch (const SafeFileError& e) {
        throw TargetError(Quoted(request.path) + " " + e.reason());
    }
    return request;
}

// The file appears (or replaces an older one) only once it is complete: a failure or a
// signal on the way leaves the folder as it was.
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

    SoundFileWriter writer(request.path, request.sampleRate, request.format);
    std::vector<double> right(kBlockFrames);
    std::vector<double> left(kBlockFrames);
    std::vector<std::int16_t> outBlock(2 * kBlockFrames);
    std::vector<double> wideBlock(2 * kBlockFrames);
    OutputDither dither;
    dither.SetEnabled(request.dither);
    for (std::int64_t block = 1; block <= request.blocks; ++block) {
        std::fill(right.begin(), right.end(), 0.0);
        std::fill(left.begin(), left.end(), 0.0);
        generator.AddGeneratorTones(right.data(), left.data(), kBlockFrames);
        engine::LimitFrameLength(right.data(), left.data(), kBlockFrames);
        if (request.format == SampleFormat::kInt16) {
            engine::Interleave(right.data(), left.data(), outBlock.data(), kBlockFrames, 1.0, &dither);
            writer.WriteStereo(outBlock);
        } else {
            // Rounded once to the wider format's step, as a stream of that format is.
            engine::InterleaveUnrounded(right.data(), left.data(), wideBlock.data(), kBlockFrames, 1.0);
            engine::RoundToFormat(wideBlock.data(), 2 * kBlockFrames, request.format, &dither);
            writer.WriteStereo(std::span<const double>(wideBlock));
        }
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
        std::printf("%s: %lld frames of %s stereo at %d Hz\n", OneLine(request.path).c_str(),
                    static_cast<long long>(request.blocks * kBlockFrames),
                    std::string(SampleFormatCaption(request.format)).c_str(), request.sampleRate);
        return 0;
    } catch (const std::exception& error) {
        PrintMessage(error.what());
        return 2;
    }
}

}  // namespace qm::app
