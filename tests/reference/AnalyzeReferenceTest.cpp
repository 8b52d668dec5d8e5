// The standard readings of --analyze held to the reference analyser (support/ReferenceAnalyser.h)
// over a table of signals whose parts are known: every format (16, 24, 32f), every rate from
// 44100 to 192000 Hz, tones from 20 Hz to the band's top, levels from -1 to -60 dBFS,
// harmonics from -60 to -150 dBc (some absent, some above the band), white noise from none
// to -140 dBFS, with and without TPDF dither. Each case's signal is made here in long double
// and written with libsndfile; the program analyses the file (--every-block: one JSON line
// per block, each over the latest blocks of one reading's span); the reference reads the
// samples back from the file and analyses the very samples each checked line spans.
//
// Checked lines: block 18 (the first reading the meter publishes, over 18 blocks) and the
// first published reading whose span is whole (readingBlocks blocks); a line is held to the
// reference when its span resolves the tone (its frequency at least 16 bins of the span: the
// DC's, the fundamental's and the harmonics' main lobes of +-7 bins apart); every line of
// every case is held to the invariants (support/ReadingInvariants.h, by the strict reader)
// and to the consistency of its figures (FigureFaults below). Every signal is steady, so
// every line held to the reference must also say that it is settled.
//
// Tolerances: those the reference derives from the noise it measures (see its header: z = 5
// standard deviations, the tapered window's loss of degrees of freedom xi = 3.67, the noise's
// chi-square spread over the band's independent bins, the window's own leakage ceiling),
// widened only by the printed figures' rounding (half of the last decimal printed). For
// example over a whole span at 48000 Hz the band holds K = 16197 independent bins, so the
// noise is held within 5 sqrt(3.67 / 16197) = 7.5 % (0.32 dB) of the reference's; a
// harmonic of power P in a noise of u per bin within 5 (sqrt 2 + 2 sqrt 3.67) sqrt(P u)
// below and that plus the noise of its lobe's 15 bins above (about 1 dB for a harmonic 40 dB
// above u, 0.01 dB for one 80 dB above); a steady tone's frequency within 5 x 2 sqrt(3.67)
// times the Cramer-Rao bound.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <limits>
#include <numbers>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "support/ReferenceAnalyser.h"
#include "support/StrictJson.h"

namespace {

using qm::test::ExpectedReading;
using qm::test::ExpectedReadings;

constexpr int kBlockFrames = 2048;
constexpr int kFirstPublishedBlock = 18;
constexpr int kCycleBlocks = 19;
constexpr double kResolvedBins = 16.0;
constexpr double kDbRounding = 0.0005;  // half the last of 3 decimals
constexpr double kNone = -std::numeric_limits<double>::infinity();
constexpr long double kTwoPi = 2.0L * std::numbers::pi_v<long double>;

enum class Format { k16, k24, k32f };
enum class Container { kWav, kFlac };

struct Harmonic {
    int order = 2;
    double dbc = -100.0;
};

// A channel's signal: DC, a tone and harmonics of it (those not listed absent), white
// Gaussian noise (its RMS re a full-scale sine, over the whole band up to half the rate) and
// TPDF dither of one LSB either way at the rounding to an integer format.
struct Recipe {
    double hz = 0.0;  // 0: no tone
    double dbfs = -1.0;
    std::vector<Harmonic> harmonics{};
    double noiseDbfs = kNone;
    bool dither = false;
    double dcDbfs = kNone;
};

struct Case {
    const char* name;
    Format format;
    int rate;
    Recipe signal;  // both channels: each its own phases and noise
    Container container = Container::kWav;
    bool silentRight = false;  // the right channel digital silence instead
};

const char* FormatText(Format format) {
    return format == Format::k16 ? "16" : format == Format::k24 ? "24" : "32f";
}

// The file's samples in full-scale units, as the file holds them.
std::vector<double> Synthesize(const Recipe& recipe, Format format, int rate, std::int64_t frames,
                               std::uint64_t seed) {
    std::mt19937_64 random(seed);
    const auto uniform = [&random] {  // [0, 1), 53 bits
        return static_cast<long double>(random() >> 11) * 0x1.0p-53L;
    };
    const auto gauss = [&] {  // Box-Muller
        const long double a = 1.0L - uniform();
        const long double b = uniform();
        return std::sqrt(-2.0L * std::log(a)) * std::cos(kTwoPi * b);
    };
    struct Part {
        long double cyclesPerSample;
        long double amplitude;
        long double phase;  // cycles
    };
    std::vector<Part> parts;
    if (recipe.hz > 0.0) {
        const long double amplitude = std::pow(10.0L, static_cast<long double>(recipe.dbfs) / 20.0L);
        parts.push_back({static_cast<long double>(recipe.hz) / rate, amplitude, uniform()});
        for (const Harmonic& h : recipe.harmonics) {
            parts.push_back({static_cast<long double>(recipe.hz) * h.order / rate,
                             amplitude * std::pow(10.0L, static_cast<long double>(h.dbc) / 20.0L),
                             uniform()});
        }
    }
    const long double dc = std::isfinite(recipe.dcDbfs) ? std::pow(10.0L, recipe.dcDbfs / 20.0L) : 0.0L;
    const long double sigma =
        std::isfinite(recipe.noiseDbfs) ? std::pow(10.0L, recipe.noiseDbfs / 20.0L) / std::sqrt(2.0L) : 0.0L;
    const long double steps = format == Format::k16 ? 32768.0L : 8388608.0L;
    const long double top = steps - 1.0L;
    std::vector<double> out(static_cast<std::size_t>(frames));
    for (std::int64_t n = 0; n < frames; ++n) {
        long double x = dc;
        for (const Part& p : parts) {
            const long double cycles = p.cyclesPerSample * static_cast<long double>(n) + p.phase;
            x += p.amplitude * std::cos(kTwoPi * (cycles - std::floor(cycles)));
        }
        if (sigma > 0.0L) {
            x += sigma * gauss();
        }
        if (format == Format::k32f) {
            out[static_cast<std::size_t>(n)] = static_cast<float>(x);
            continue;
        }
        long double units = x * steps;
        if (recipe.dither) {
            units += uniform() - uniform();
        }
        const long double whole = std::clamp(std::nearbyint(units), -steps, top);
        out[static_cast<std::size_t>(n)] = static_cast<double>(whole / steps);
    }
    return out;
}

// Writes the two channels exactly: integers left-justified in libsndfile's 32-bit ints, floats
// as they are.
bool WriteFile(const std::string& path, Format format, Container container, int rate,
               const std::vector<double>& left, const std::vector<double>& right) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = (container == Container::kFlac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) |
                  (format == Format::k16   ? SF_FORMAT_PCM_16
                   : format == Format::k24 ? SF_FORMAT_PCM_24
                                           : SF_FORMAT_FLOAT);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        return false;
    }
    const auto frames = static_cast<sf_count_t>(left.size());
    bool written = false;
    if (format == Format::k32f) {
        std::vector<float> samples(2 * left.size());
        for (std::size_t i = 0; i < left.size(); ++i) {
            samples[2 * i] = static_cast<float>(left[i]);
            samples[2 * i + 1] = static_cast<float>(right[i]);
        }
        written = sf_writef_float(file, samples.data(), frames) == frames;
    } else {
        std::vector<int> samples(2 * left.size());
        for (std::size_t i = 0; i < left.size(); ++i) {
            samples[2 * i] = static_cast<int>(std::ldexp(left[i], 31));
            samples[2 * i + 1] = static_cast<int>(std::ldexp(right[i], 31));
        }
        written = sf_writef_int(file, samples.data(), frames) == frames;
    }
    return sf_close(file) == 0 && written;
}

// The file's channels read back, full scale 1.0.
bool ReadFile(const std::string& path, std::vector<double>& left, std::vector<double>& right) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr || info.channels != 2) {
        return false;
    }
    std::vector<double> samples(static_cast<std::size_t>(2 * info.frames));
    const sf_count_t got = sf_readf_double(file, samples.data(), info.frames);
    sf_close(file);
    left.resize(static_cast<std::size_t>(got));
    right.resize(static_cast<std::size_t>(got));
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = samples[2 * i];
        right[i] = samples[2 * i + 1];
    }
    return got == info.frames;
}

struct ProgramOutput {
    bool finished = false;
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The built program in a home and runtime folder of its own, pointed at no sound server.
ProgramOutput RunProgram(const QStringList& args, const QTemporaryDir& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    env.insert("PULSE_SERVER", "unix:" + home.filePath("no-server"));
    QDir(home.path()).mkpath("runtime");
    QFile::setPermissions(home.filePath("runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QM_PROGRAM_PATH, args);
    ProgramOutput result;
    result.finished = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
}

std::string Figure(double value) {
    std::ostringstream text;
    text.precision(9);
    text << value;
    return text.str();
}

// Half a unit of the last digit that the program prints of a reading.
double Rounding(const std::string& key, double value) {
    if (key == "fundamental_hz") {
        return 0.00005;  // 4 decimals
    }
    if (key == "thd_percent" || key == "thdn_percent") {  // 6 significant digits
        return value == 0.0 ? 0.0 : 0.5 * std::pow(10.0, std::floor(std::log10(std::fabs(value))) - 5.0);
    }
    return kDbRounding;
}

// Holds one printed reading to the reference's; returns the disagreement, empty when none.
std::string Compare(const std::string& key, const nlohmann::json& printed, const ExpectedReading& expected) {
    if (!expected.measured) {
        return printed.is_null() ? std::string()
                                 : key + " is " + printed.dump() + ", not null (nothing to measure)";
    }
    if (!printed.is_number()) {
        return key + " is " + printed.dump() + ", the reference reads " + Figure(expected.value);
    }
    const double value = printed.get<double>();
    const double allowance = Rounding(key, value);
    if (value >= expected.low - allowance && value <= expected.high + allowance) {
        return {};
    }
    return key + " is " + Figure(value) + ", the reference reads " + Figure(expected.value) + " (from " +
           Figure(expected.low) + " to " + Figure(expected.high) + "), off by " +
           Figure(value - expected.value);
}

std::vector<std::string> CompareChannel(const nlohmann::json& channel, const ExpectedReadings& e) {
    std::vector<std::string> faults;
    const auto check = [&](const char* key, const ExpectedReading& expected) {
        const std::string fault = Compare(key, channel.at(key), expected);
        if (!fault.empty()) {
            faults.push_back(fault);
        }
    };
    check("fundamental_hz", e.fundamentalHz);
    check("fundamental_dbfs", e.fundamentalDbfs);
    for (int h = 0; h < qm::test::kReadingHarmonics; ++h) {
        const std::string fault =
            Compare("H" + std::to_string(h + 2) + " dBc", channel.at("harmonics_dbc").at(h),
                    e.harmonicsDbc[static_cast<std::size_t>(h)]);
        if (!fault.empty()) {
            faults.push_back(fault);
        }
    }
    check("thd_percent", e.thdPercent);
    check("noise_dbfs", e.noiseDbfs);
    check("thdn_percent", e.thdnPercent);
    check("thdn_db", e.thdnDb);
    check("sinad_db", e.sinadDb);
    check("snr_db", e.snrDb);
    check("enob", e.enob);
    return faults;
}

// What every line's figures must say of each other beyond the invariants that the strict
// reader holds every readings object to (support/ReadingInvariants.h): with a fundamental,
// every reading but THD is a number; SNR is the fundamental's level less the noise's; THD is
// the RSS of the harmonics printed; a float format's ENOB is not above its significand and
// sign (25 bits) plus one, plus the bits that the tone lies below full scale (a float sample
// is rounded relative to its own size, not to full scale). Each within the printed rounding.
std::vector<std::string> FigureFaults(const nlohmann::json& channel, Format format) {
    std::vector<std::string> faults;
    if (!channel.at("fundamental_hz").is_number()) {
        return faults;
    }
    for (const char* key :
         {"fundamental_dbfs", "noise_dbfs", "thdn_percent", "thdn_db", "sinad_db", "snr_db", "enob"}) {
        if (!channel.at(key).is_number()) {
            faults.push_back(std::string(key) + " is null although a fundamental is measured");
        }
    }
    if (!faults.empty()) {
        return faults;
    }
    const double f = channel.at("fundamental_dbfs").get<double>();
    const double n = channel.at("noise_dbfs").get<double>();
    const double snr = channel.at("snr_db").get<double>();
    if (std::fabs(snr - (f - n)) > 3.0 * kDbRounding) {
        faults.push_back("SNR " + Figure(snr) + " dB is not the fundamental " + Figure(f) +
                         " dBFS less the noise " + Figure(n) + " dBFS");
    }
    double harmonicPower = 0.0;
    for (const nlohmann::json& h : channel.at("harmonics_dbc")) {
        harmonicPower += h.is_number() ? std::pow(10.0, h.get<double>() / 10.0) : 0.0;
    }
    if (channel.at("thd_percent").is_number()) {
        // The harmonics' dBc carry 3 decimals: their power sum is known within 0.0005 dB.
        const double thd = channel.at("thd_percent").get<double>();
        const double fromHarmonics = 100.0 * std::sqrt(harmonicPower);
        const double allowed =
            fromHarmonics * (std::pow(10.0, kDbRounding / 20.0) - 1.0) + Rounding("thd_percent", thd);
        if (std::fabs(thd - fromHarmonics) > allowed) {
            faults.push_back("THD " + Figure(thd) + " % is not the RSS of the harmonics printed, " +
                             Figure(fromHarmonics) + " %");
        }
    }
    if (format == Format::k32f) {
        const double enob = channel.at("enob").get<double>();
        const double ceiling = 25.0 + 1.0 + std::fabs(f) / 6.02;
        if (enob > ceiling + kDbRounding) {
            faults.push_back("ENOB " + Figure(enob) + " is above the " + Figure(ceiling) +
                             " bits of a float tone at " + Figure(f) + " dBFS");
        }
    }
    return faults;
}

const std::vector<Harmonic> kNoHarmonics;

// name, format, rate, {hz, dBFS, harmonics, noise dBFS, dither, DC dBFS}, container, right silent
const Case kCases[] = {
    {"16-bit 44.1 kHz 997 Hz, no dither", Format::k16, 44100, {997.0, -1.0, {{2, -70.0}, {3, -80.0}}}},
    {"16-bit 44.1 kHz at the band's top, FLAC",
     Format::k16,
     44100,
     {19800.0, -6.0, kNoHarmonics, -100.0, true},
     Container::kFlac},
    {"16-bit 48 kHz 1000 Hz, a whole period of samples, no dither", Format::k16, 48000, {1000.0, -1.0}},
    {"16-bit 48 kHz 20 Hz", Format::k16, 48000, {20.0, -20.0, {{2, -60.0}, {5, -75.0}}, kNone, true}},
    {"16-bit 48 kHz H2 on the band's top", Format::k16, 48000, {10000.0, -3.0, {{2, -60.0}}, kNone, true}},
    {"16-bit 88.2 kHz -40 dBFS in noise", Format::k16, 88200, {3000.5, -40.0, {{2, -60.0}}, -110.0, true}},
    {"16-bit 96 kHz H2 above the band", Format::k16, 96000, {15000.0, -6.0, {{2, -60.0}}, kNone, true}},
    {"16-bit 176.4 kHz 440 Hz, FLAC",
     Format::k16,
     176400,
     {440.0, -12.0, {{3, -65.0}, {7, -80.0}}, kNone, true},
     Container::kFlac},
    {"16-bit 176.4 kHz undithered, 16 bits", Format::k16, 176400, {1234.0, -1.0}},
    {"16-bit 192 kHz -60 dBFS", Format::k16, 192000, {1000.0, -60.0, {{2, -60.0}}, kNone, true}},
    {"16-bit 48 kHz DC offset", Format::k16, 48000, {50.0, -6.0, {{3, -70.0}}, kNone, true, -30.0}},
    {"16-bit 48 kHz right channel silent",
     Format::k16,
     48000,
     {1000.7, -6.0, {{3, -70.0}}, kNone, true},
     Container::kWav,
     true},
    {"24-bit 44.1 kHz harmonics to -140 dBc",
     Format::k24,
     44100,
     {1000.3, -1.0, {{2, -120.0}, {3, -130.0}, {9, -140.0}}, kNone, true}},
    {"24-bit 48 kHz -150 dBc, no dither", Format::k24, 48000, {997.0, -1.0, {{2, -150.0}, {3, -100.0}}}},
    {"24-bit 48 kHz 20 Hz, harmonics -90 to -150 dBc",
     Format::k24,
     48000,
     {20.0,
      -1.0,
      {{2, -90.0}, {3, -100.0}, {4, -110.0}, {5, -120.0}, {6, -130.0}, {7, -140.0}, {8, -150.0}},
      kNone,
      true}},
    {"24-bit 48 kHz -60 dBFS in -140 dBFS noise",
     Format::k24,
     48000,
     {1000.0, -60.0, {{2, -60.0}, {3, -80.0}}, -140.0, true}},
    {"24-bit 48 kHz H2 0.3 Hz below the band's top",
     Format::k24,
     48000,
     {9999.85, -6.0, {{2, -80.0}}, kNone, true}},
    {"24-bit 48 kHz H2 0.3 Hz above the band's top",
     Format::k24,
     48000,
     {10000.15, -6.0, {{2, -80.0}}, kNone, true}},
    {"24-bit 48 kHz noise alone", Format::k24, 48000, {0.0, -1.0, kNoHarmonics, -80.0, true}},
    {"24-bit 88.2 kHz near the band's top, H2 above it, FLAC",
     Format::k24,
     88200,
     {19000.0, -20.0, {{2, -80.0}}, -140.0, true},
     Container::kFlac},
    {"24-bit 96 kHz 1 kHz -12.5 dBFS dithered",
     Format::k24,
     96000,
     {1000.0, -12.5, kNoHarmonics, kNone, true}},
    {"24-bit 96 kHz 100 Hz -12.5 dBFS dithered",
     Format::k24,
     96000,
     {100.0, -12.5, kNoHarmonics, kNone, true}},
    {"24-bit 96 kHz 10 kHz -12.5 dBFS dithered",
     Format::k24,
     96000,
     {10000.0, -12.5, kNoHarmonics, kNone, true}},
    {"24-bit 176.4 kHz -6 dBFS in -140 dBFS noise",
     Format::k24,
     176400,
     {1010.0, -6.0, {{2, -110.0}, {4, -130.0}}, -140.0}},
    {"24-bit 192 kHz undithered, 24 bits", Format::k24, 192000, {1001.0, -1.0, {{3, -130.0}}}},
    {"24-bit 192 kHz 440 Hz", Format::k24, 192000, {440.0, -1.0, {{2, -100.0}, {3, -110.0}}, kNone, true}},
    {"24-bit 192 kHz H3 just above the band",
     Format::k24,
     192000,
     {6667.0, -6.0, {{2, -90.0}, {3, -70.0}}, kNone, true}},
    {"32f 44.1 kHz harmonics to -150 dBc, H4 above the band",
     Format::k32f,
     44100,
     {5000.0, -1.0, {{2, -130.0}, {3, -140.0}, {4, -150.0}}}},
    {"32f 48 kHz 997 Hz in white noise", Format::k32f, 48000, {997.0, -1.0, kNoHarmonics, -126.0}},
    {"32f 48 kHz -60 dBFS", Format::k32f, 48000, {3001.0, -60.0, {{2, -120.0}}}},
    {"32f 88.2 kHz 20 Hz in noise", Format::k32f, 88200, {20.0, -30.0, {{2, -60.0}, {3, -100.0}}, -120.0}},
    {"32f 96 kHz H2 above the band", Format::k32f, 96000, {12345.6, -1.0, {{2, -140.0}}}},
    {"32f 176.4 kHz harmonics -100 to -150 dBc",
     Format::k32f,
     176400,
     {2000.0, -1.0, {{2, -100.0}, {3, -110.0}, {5, -130.0}, {7, -140.0}, {9, -150.0}}}},
    {"32f 192 kHz 1 kHz", Format::k32f, 192000, {1000.0, -1.0, {{2, -150.0}}}},
    {"32f 192 kHz at the band's top in noise", Format::k32f, 192000, {19990.0, -10.0, {{2, -80.0}}, -130.0}},
};

// The first published reading whose span is whole: published at blocks 18, 37, 56, ...
int FirstWholeReading(int rate) {
    int block = kFirstPublishedBlock;
    while (block < qm::test::ReadingBlocks(rate)) {
        block += kCycleBlocks;
    }
    return block;
}

class AnalyzeReferenceTest : public ::testing::TestWithParam<int> {};

TEST_P(AnalyzeReferenceTest, ReadingsAgreeWithTheReferenceAndKeepTheInvariants) {
    const Case& c = kCases[GetParam()];
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int lastBlock = FirstWholeReading(c.rate);
    const std::int64_t frames = static_cast<std::int64_t>(lastBlock) * kBlockFrames;
    const auto seed = static_cast<std::uint64_t>(GetParam()) * 2 + 1;
    const std::vector<double> left = Synthesize(c.signal, c.format, c.rate, frames, seed);
    const std::vector<double> right = c.silentRight
                                          ? std::vector<double>(static_cast<std::size_t>(frames), 0.0)
                                          : Synthesize(c.signal, c.format, c.rate, frames, seed + 1);
    const std::string path =
        dir.filePath(c.container == Container::kFlac ? "signal.flac" : "signal.wav").toStdString();
    ASSERT_TRUE(WriteFile(path, c.format, c.container, c.rate, left, right)) << sf_strerror(nullptr);
    std::vector<std::vector<double>> channels(2);
    ASSERT_TRUE(ReadFile(path, channels[0], channels[1]));
    ASSERT_EQ(channels[0], left) << "the file does not hold the samples written";
    ASSERT_EQ(channels[1], right) << "the file does not hold the samples written";

    const ProgramOutput run = RunProgram({"--analyze", QString::fromStdString(path), "--every-block"}, dir);
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const int readingBlocks = qm::test::ReadingBlocks(c.rate);
    std::istringstream lines(run.out);
    std::string text;
    int count = 0;
    int compared = 0;
    while (std::getline(lines, text)) {
        ++count;
        nlohmann::json line;
        {
            // The strict reader holds every channel's readings to their invariants.
            SCOPED_TRACE("line " + std::to_string(count));
            ASSERT_NO_THROW(line = qm::test::ParseStrictJson(text)) << text;
        }
        ASSERT_TRUE(line.contains("block") && line.at("block").is_number_integer()) << text;
        const int block = line.at("block").get<int>();
        EXPECT_EQ(block, count) << "one line per block, in order";
        EXPECT_EQ(line.value("format", std::string()), FormatText(c.format));
        const int spanBlocks = std::min(block, readingBlocks);
        const bool checked = block == kFirstPublishedBlock || block == lastBlock;
        for (int channel = 0; channel < 2; ++channel) {
            const char* side = channel == 0 ? "left" : "right";
            ASSERT_TRUE(line.contains(side)) << text;
            const nlohmann::json& readings = line.at(side);
            for (const std::string& fault : FigureFaults(readings, c.format)) {
                ADD_FAILURE() << "block " << block << " " << side << ": " << fault;
            }
            const bool silent = channel == 1 && c.silentRight;
            const double hz = silent ? 0.0 : c.signal.hz;
            const double binHz = static_cast<double>(c.rate) / (spanBlocks * kBlockFrames);
            if (!checked || (hz > 0.0 && hz < kResolvedBins * binHz)) {
                continue;
            }
            ++compared;
            const std::vector<double>& samples = channels[static_cast<std::size_t>(channel)];
            const std::span<const double> span(
                samples.data() + static_cast<std::ptrdiff_t>(block - spanBlocks) * kBlockFrames,
                static_cast<std::size_t>(spanBlocks) * kBlockFrames);
            const ExpectedReadings expected = qm::test::ReferenceReadings(span, c.rate, hz);
            EXPECT_EQ(readings.value("settled", false), true) << "block " << block << " " << side;
            std::cout << "[reference] " << c.name << " | block " << block << " (" << spanBlocks << " blocks) "
                      << side << " | per-bin noise " << Figure(10.0 * std::log10(expected.perBin))
                      << " dBFS over " << expected.bandBins << " bins\n";
            const auto show = [&](const char* key, const nlohmann::json& printed, const ExpectedReading& e) {
                if (e.measured && printed.is_number()) {
                    std::cout << "    " << key << " " << Figure(printed.get<double>()) << " ref "
                              << Figure(e.value) << " [" << Figure(e.low) << ", " << Figure(e.high) << "]\n";
                }
            };
            show("fundamental_hz", readings.at("fundamental_hz"), expected.fundamentalHz);
            show("fundamental_dbfs", readings.at("fundamental_dbfs"), expected.fundamentalDbfs);
            show("thd_percent", readings.at("thd_percent"), expected.thdPercent);
            show("noise_dbfs", readings.at("noise_dbfs"), expected.noiseDbfs);
            show("thdn_db", readings.at("thdn_db"), expected.thdnDb);
            show("snr_db", readings.at("snr_db"), expected.snrDb);
            show("enob", readings.at("enob"), expected.enob);
            for (const std::string& fault : CompareChannel(readings, expected)) {
                ADD_FAILURE() << "block " << block << " (" << spanBlocks << " blocks) " << side << ": "
                              << fault;
            }
        }
    }
    EXPECT_EQ(count, lastBlock) << "one line per block of the file";
    EXPECT_GE(compared, 2) << "no line of the case was held to the reference";
}

std::string CaseName(const ::testing::TestParamInfo<int>& info) {
    std::string name = std::to_string(info.param) + "_";
    for (const char ch : std::string(kCases[info.param].name)) {
        name += std::isalnum(static_cast<unsigned char>(ch)) != 0 ? ch : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Matrix, AnalyzeReferenceTest,
                         ::testing::Range(0, static_cast<int>(std::size(kCases))), CaseName);

}  // namespace
