// --analyze FILE [--frequency HZ | --auto] [--every-block] [--output OUT.wav] [--spectrum OUT.csv]
//           [--input-volts V [--load OHMS]] [--imd smpte|din|ccif] [--bandwidth 20k|22k|40k|80k|full]
//           [--highpass 400] [--weighting none|a|ccir468] [--thdn-reference fundamental|total]
//
// Runs a sound file through the meter exactly as captured sound goes: each block of 2048
// frames is put into a chunk of an in-memory capture buffer and its notification is handled
// by the capture handler, which runs the engine and writes the meter output into an
// in-memory play ring. Prints one JSON object per published (or, with --every-block, per)
// block, with the standard readings of each channel over that cycle (or the latest 19 blocks):
// in volts too with --input-volts (the volts RMS of a full-scale sine at the input that made
// the file), in watts with --load, and with the intermodulation readings with --imd, which
// also prints every cycle whether the meter locks or not (a pair of tones need not let it).
// The lines go out once the whole file has been read and found whole, and the output files
// are put in place after them. Bad input (also a file cut short, or one whose header promises
// more frames than it holds): one line on standard error naming the file and the problem,
// nothing on standard output, exit code 2. A file that gives no reading (too short for the first one, no
// tone): one line saying what is missing, exit code 1.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "app/faces/AnalyzeOptions.h"
#include "app/faces/BinLevelsFile.h"
#include "app/faces/CommandLine.h"
#include "app/faces/PlanWisdom.h"
#include "app/faces/ReadingsJson.h"
#include "app/faces/SoundFile.h"
#include "app/faces/StandardOutput.h"
#include "common/ConsoleMessage.h"
#include "common/NumberText.h"
#include "common/SafeFileWriter.h"
#include "common/SameFile.h"
#include "common/SampleFormat.h"
#include "common/SampleRates.h"
#include "engine/ImdAnalysis.h"
#include "engine/MeterEngine.h"
#include "engine/OutputLimiter.h"
#include "engine/PlainMeterControls.h"
#include "engine/ReadingConventions.h"
#include "engine/SampleBlock.h"
#include "engine/SharedStandardAnalysis.h"
#include "engine/StandardAnalysis.h"
#include "engine/StandardReadingsFeed.h"
#include "generator/ImdSignal.h"
#include "generator/ToneGenerator.h"
#include "session/BlockBus.h"

namespace qm::app {
namespace {

using engine::kBlockFrames;

constexpr int kBadInput = 2;

using Options = AnalyzeOptions;

class BadInput : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A file that is whole but gives no reading (too short for one cycle, no tone).
class NoReading : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

constexpr int kNoReading = 1;

std::string WhyNoReading(std::int64_t frames, bool sound) {
    // The meter publishes its first cycle at the end of the 18th block (its counter starts
    // at 1), every later one 19 blocks on.
    constexpr std::int64_t kFirstReadingBlocks = engine::kCycleBlocks - 1;
    constexpr std::int64_t kFirstReadingFrames = kFirstReadingBlocks * kBlockFrames;
    if (frames < kFirstReadingFrames) {
        return "no reading: its " + std::to_string(frames) + " frames are fewer than the " +
               std::to_string(kFirstReadingFrames) + " of the first reading (" +
               std::to_string(kFirstReadingBlocks) + " blocks of " + std::to_string(kBlockFrames) + ")";
    }
    return sound ? "no reading: the meter found no tone to lock onto"
                 : "no reading: the file is digital silence, there is no tone to measure";
}

std::string Quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

// A frequency the meter can lock onto in a file of `rate` Hz: from 1 Hz to half the rate.
void CheckFrequency(const std::string& frequency, std::int32_t rate) {
    const double hz = ParseDecimal(frequency).value_or(0.0);
    if (hz < 1.0 || hz > rate / 2.0) {
        throw BadInput("--frequency " + Quoted(frequency) + " is outside 1 to " + std::to_string(rate / 2) +
                       " Hz (half the file's sample rate)");
    }
}

Options ParseOptions(std::span<const std::string_view> args) {
    std::string error;
    std::optional<Options> options = ParseAnalyzeOptions(args, error);
    if (!options) {
        throw BadInput(error);
    }
    return *std::move(options);
}

// Opens the file and checks everything the analysis needs, naming the file in each message.
std::unique_ptr<SoundFileReader> OpenInput(const std::string& file) {
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (!std::filesystem::exists(status)) {
        throw BadInput(file + ": no such file");
    }
    if (std::filesystem::is_directory(status)) {
        throw BadInput(file + ": is a folder, not a sound file");
    }
    if (std::FILE* probe = std::fopen(file.c_str(), "rb")) {
        std::fclose(probe);
    } else {
        throw BadInput(file + ": cannot be read (" + std::strerror(errno) + ")");
    }
    std::unique_ptr<SoundFileReader> reader;
    try {
        reader = std::make_unique<SoundFileReader>(file);
    } catch (const std::runtime_error& e) {
        std::string detail = e.what();
        if (detail.starts_with(file + ": ")) {
            detail.erase(0, file.size() + 2);
        }
        throw BadInput(file + ": not a sound file that can be read (" + detail + ")");
    }
    if (reader->channels() > 2) {
        throw BadInput(file + ": has " + std::to_string(reader->channels()) +
                       " channels; only mono and stereo files can be analysed");
    }
    if (!IsSampleRate(reader->sampleRate())) {
        throw BadInput(file + ": unsupported sample rate of " + std::to_string(reader->sampleRate()) +
                       " Hz (the meter runs at " + SampleRateList() + " Hz)");
    }
    if (reader->frames() < kBlockFrames) {
        throw BadInput(file + ": shorter than one block (" + std::to_string(reader->frames()) +
                       " frames, at least " + std::to_string(kBlockFrames) + " needed)");
    }
    return reader;
}

// The readings' lines, held until the file is known whole: a file refused part-way (cut
// short, a damaged sample) prints none, so that no script takes them for results. They are
// kept in memory up to kHeldInMemory bytes, and beyond that in a temporary file of their own
// (removed as it is closed), so that a long file read with --every-block needs no more memory.
class HeldLines {
  public:
    HeldLines() = default;
    ~HeldLines() {
        if (spool_ != nullptr) {
            std::fclose(spool_);
        }
    }
    HeldLines(const HeldLines&) = delete;
    HeldLines& operator=(const HeldLines&) = delete;

    void Add(std::string_view line) {
        memory_ += line;
        if (memory_.size() >= kHeldInMemory) {
            Spill();
        }
    }

    // Writes every line held to standard output, in order.
    void Release() {
        if (spool_ != nullptr) {
            Spill();
            std::rewind(spool_);
            std::array<char, 1 << 16> buffer{};
            for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), spool_)) > 0;) {
                std::fwrite(buffer.data(), 1, got, stdout);
            }
            if (std::ferror(spool_) != 0) {
                throw BadInput("the readings held in a temporary file cannot be read back");
            }
        }
        std::fwrite(memory_.data(), 1, memory_.size(), stdout);
        memory_.clear();
    }

  private:
    static constexpr std::size_t kHeldInMemory = std::size_t{16} << 20;

    void Spill() {
        if (spool_ == nullptr && (spool_ = std::tmpfile()) == nullptr) {
            throw BadInput(
                std::string("the readings cannot be held until the file's end: no temporary file (") +
                std::strerror(errno) + ")");
        }
        if (std::fwrite(memory_.data(), 1, memory_.size(), spool_) != memory_.size() ||
            std::fflush(spool_) != 0) {
            throw BadInput(std::string("the readings cannot be held until the file's end: the temporary file "
                                       "cannot be written (") +
                           std::strerror(errno) + ")");
        }
        memory_.clear();
    }

    std::string memory_;
    std::FILE* spool_ = nullptr;
};

// The standard readings that a line carries: made by the analysis when a reading is due and
// kept for the lines between (the spectrum's segments analyse the same analysis in between).
struct StandardReading {
    engine::ChannelReadings left;
    engine::ChannelReadings right;
    std::array<engine::ImdReadings, 2> imd{};
    LineConventions conventions;  // the band, weighting and reference it was read with
};

StandardReading ReadStandard(const engine::StandardAnalysis& analysis, const Options& options) {
    StandardReading reading{analysis.left(), analysis.right(), {}, {analysis.conventions(), analysis.band()}};
    if (options.imd) {
        const generator::ImdTones tones = generator::ImdTonesFor(*options.imd, analysis.sampleRate());
        for (std::int32_t channel = 0; channel < 2; ++channel) {
            reading.imd[static_cast<std::size_t>(channel)] = engine::ReadImd(analysis, channel, tones);
        }
    }
    return reading;
}

// One reading as one complete line.
void PrintReading(HeldLines& held, std::int64_t block, const engine::MeterEngine& meter,
                  const engine::PlainMeterControls& controls, const StandardReading& reading,
                  const Options& options, std::string_view format) {
    std::array<ChannelExtras, 2> extras{};
    for (std::int32_t channel = 0; channel < 2; ++channel) {
        ChannelExtras& e = extras[static_cast<std::size_t>(channel)];
        e.fullScaleVrms = options.inputVolts.value_or(0.0);
        e.loadOhms = options.loadOhms.value_or(0.0);
        if (options.imd) {
            e.imd = &reading.imd[static_cast<std::size_t>(channel)];
        }
    }
    std::string line = ReadingsJson(block, meter.locked(), meter.peakBin(), controls,
                                    controls.LblLevelCaption(), controls.lblDACLevelCaption(), format,
                                    reading.conventions, &reading.left, &reading.right, extras);
    line += '\n';
    held.Add(line);
}

// The spectrum's file, refused before any work when it is the input or the --output file or
// cannot be written.
std::unique_ptr<BinLevelsFile> OpenSpectrum(const Options& options,
                                            engine::SharedStandardAnalysis& analysis) {
    if (!options.spectrum) {
        return nullptr;
    }
    const std::string& path = *options.spectrum;
    if (SameFile(path, options.file)) {
        throw BadInput(path + ": is the file being analysed; choose another spectrum file");
    }
    if (options.output && SameFile(path, *options.output)) {
        throw BadInput(path + ": is also the --output file; choose another spectrum file");
    }
    try {
        const auto analyse = [&analysis, &options](std::int32_t blocks) -> const engine::StandardAnalysis& {
            return analysis.Analysed(blocks, options.conventions);
        };
        return std::make_unique<BinLevelsFile>(path, analyse, analysis.readingBlocks());
    } catch (const SafeFileError& e) {
        throw BadInput(e.what());
    }
}

int Analyze(const Options& options) {
    std::unique_ptr<SoundFileReader> reader = OpenInput(options.file);
    const std::int32_t rate = reader->sampleRate();
    if (!options.autoFrequency) {
        CheckFrequency(options.frequency, rate);
    }
    if (const std::optional<std::string> refused =
            engine::BandRefusedAt(options.conventions, rate, "the file's rate is")) {
        throw BadInput(options.file + ": " + *refused);
    }

    // The output appears, or replaces an older file, only when complete: any failure on the way
    // (a full disk, a signal) leaves the folder as it was.
    std::unique_ptr<SoundFileWriter> writer;
    if (options.output) {
        if (SameFile(*options.output, options.file)) {
            throw BadInput(*options.output + ": is the file being analysed; choose another output file");
        }
        try {
            // The output's frames: the input's whole blocks (all of them, when its length is known).
            const bool known = reader->frames() != std::numeric_limits<std::int64_t>::max();
            writer = std::make_unique<SoundFileWriter>(
                *options.output, rate, SampleFormat::kInt16,
                known ? std::optional<std::int64_t>(reader->frames() / kBlockFrames * kBlockFrames)
                      : std::nullopt);
        } catch (const std::runtime_error& e) {
            throw BadInput(e.what());
        }
    }
    // The measured plans, when --measure-plans has kept them, before the analysis plans.
    LoadPlanWisdom();
    // The blocks go out on a bus, as the live meter's do: the standard readings take them
    // there, by the same schedule, from the shared analysis of each block.
    session::BlockBus bus;
    engine::SharedStandardAnalysis& analysis = bus.analysis();
    analysis.SetSampleRate(rate);
    engine::StandardReadingsFeed feed(analysis);
    feed.SetConventions(options.conventions);
    bus.Subscribe(session::BlockStage::kReadings, feed);
    std::unique_ptr<BinLevelsFile> spectrum = OpenSpectrum(options, analysis);
    engine::PlainMeterControls controls;
    controls.SetChkAutoChecked(options.autoFrequency);
    controls.SetTxtFreqEnabled(!options.autoFrequency);
    if (!options.autoFrequency) {
        controls.SetTxtFreqText(options.frequency);
    }
    controls.SetChkMuteOutputChecked(!writer);
    generator::ToneGenerator generator;  // not running: adds nothing
    generator.sampleRate = rate;
    engine::MeterEngine meter(controls, generator);
    meter.SetupFilter(25, rate / 2 - 100, rate);

    engine::WideBlock block{};
    engine::WideBlock out{};
    engine::SampleBlock outBlock{};
    std::int64_t number = 1;
    std::int64_t framesRead = 0;
    bool printed = false;
    HeldLines held;
    StandardReading reading;
    reading.conventions = {analysis.reading().conventions(), analysis.reading().band()};
    bool sound = false;  // a sample other than zero was read
    for (;; ++number) {
        const std::int64_t got = reader->ReadStereo(block);
        // A float file can hold what no converter makes; the meter's sums would carry it into
        // every reading after it.
        const auto bad =
            std::find_if(block.begin(), block.begin() + 2 * got, [](double s) { return !std::isfinite(s); });
        if (bad != block.begin() + 2 * got) {
            throw BadInput(options.file + ": frame " +
                           std::to_string(framesRead + (bad - block.begin()) / 2) +
                           " holds a sample that is not a number (NaN or infinite): the file is damaged");
        }
        framesRead += got;
        sound =
            sound || std::any_of(block.begin(), block.begin() + 2 * got, [](double s) { return s != 0.0; });
        if (got != kBlockFrames) {
            break;
        }
        meter.ProcessBlock(block, out);
        if (writer) {
            try {
                engine::RoundSamples(out.data(), outBlock.data(), engine::kBlockSamples, &meter.dither());
                writer->WriteStereo(outBlock);
            } catch (const std::runtime_error& e) {
                throw BadInput(e.what());
            }
        }
        const std::int64_t readingsBefore = feed.readingsMade();
        bus.BlockProcessed(block.data(), meter.blockCounter(), rate);
        bus.Deliver();
        if (spectrum) {
            spectrum->AfterBlock(number);
        }
        const bool cycleEnd = meter.blockCounter() == engine::kCycleBlocks - 1;
        // Every block's line reads the latest span. A cycle's line carries the standard
        // readings' latest reading: made anew once the last one's span has passed, as the live
        // meter's are (every cycle at 48000 Hz and below, every fourth at 192000 Hz), and as it
        // stands in between; the schedule counts the cycles whether the meter locks or not.
        if (options.everyBlock) {
            reading = ReadStandard(
                analysis.Analysed(engine::StandardAnalysis::kHeldBlocks, options.conventions), options);
        } else if (feed.readingsMade() != readingsBefore) {
            reading = ReadStandard(feed.analysis(), options);
        }
        if (options.everyBlock || (cycleEnd && (meter.locked() || options.imd))) {
            PrintReading(held, number, meter, controls, reading, options, reader->formatText());
            printed = true;
        }
    }
    // A header that promises more frames than the file holds: a file cut short.
    // (A stream of unknown length, read from a pipe, counts the largest number.)
    const std::int64_t promised = std::max(reader->frames(), reader->headerFrames());
    if (framesRead < promised && promised != std::numeric_limits<std::int64_t>::max()) {
        throw BadInput(options.file + ": ends after " + std::to_string(framesRead) + " of " +
                       std::to_string(promised) + " frames");
    }
    if (!printed) {
        throw NoReading(options.file + ": " + WhyNoReading(framesRead, sound));
    }
    // The files are finished, then the readings go out, and only once they have reached
    // standard output are the files put in place: a run that fails at either leaves no file.
    try {
        if (spectrum) {
            spectrum->Finish(number - 1);
        }
        if (writer) {
            writer->Finish();
        }
    } catch (const SafeFileError& e) {
        throw BadInput(e.what());
    } catch (const std::runtime_error& e) {
        throw BadInput(e.what());
    }
    held.Release();
    if (const std::string failed = StandardOutputFailure(); !failed.empty()) {
        throw BadInput("the readings cannot be written to standard output (" + failed +
                       "); no file is written");
    }
    try {
        if (spectrum) {
            spectrum->Commit();
        }
        if (writer) {
            writer->Close();
        }
    } catch (const SafeFileError& e) {
        throw BadInput(e.what());
    } catch (const std::runtime_error& e) {
        throw BadInput(e.what());
    }
    return 0;
}

}  // namespace

int RunAnalyzeCommand(std::span<const std::string_view> args) {
    Options options;
    try {
        options = ParseOptions(args);
    } catch (const BadInput& e) {
        PrintMessage(e.what() + std::string(kHelpHint));
        return kBadInput;
    }
    try {
        return Analyze(options);
    } catch (const NoReading& e) {
        std::fflush(stdout);
        PrintMessage(e.what());
        return kNoReading;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        PrintMessage(e.what());
        return kBadInput;
    }
}

}  // namespace qm::app
