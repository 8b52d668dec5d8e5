// The standard readings as --analyze prints them ("left" and "right" in every line) and the
// averaged spectrum of --spectrum, through the built program on sound files written here.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/ProgramRun.h"
#include "support/StrictJson.h"

namespace {

namespace fs = std::filesystem;

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
    std::vector<std::string> lines;
};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Tone {
    double hz = 0.0;  // 0: none
    double dbfs = -6.0;
    double secondDbc = -200.0;  // the second harmonic
    double noiseRms = 0.0;      // LSB
    bool tpdf = false;          // TPDF dither of one step either way at the rounding (wide files)
};

class StandardReadingsCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/qm-readings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    fs::path Path(const std::string& name) const { return dir_ / name; }

    // A stereo file of any container and sample format: the tone on both channels, written in
    // the file's own units (libsndfile's scaling off), rounded to its step where it has one.
    void WriteWide(const std::string& name, int format, int rate, int blocks, const Tone& tone) {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = 2;
        info.format = format;
        SNDFILE* file = sf_open(Path(name).c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        sf_command(file, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
        const int sub = format & SF_FORMAT_SUBMASK;
        const double units = sub == SF_FORMAT_PCM_24   ? 256.0
                             : sub == SF_FORMAT_PCM_32 ? 65536.0
                             : sub == SF_FORMAT_PCM_16 ? 1.0
                                                       : 1.0 / 32768.0;  // float: full scale 1
        const bool whole = sub == SF_FORMAT_PCM_16 || sub == SF_FORMAT_PCM_24 || sub == SF_FORMAT_PCM_32;
        std::mt19937 random(5);
        std::normal_distribution<double> gauss(0.0, 1.0);
        std::uniform_real_distribution<double> uniform(-0.5, 0.5);
        const std::int64_t frames = static_cast<std::int64_t>(blocks) * 2048;
        std::vector<double> samples(static_cast<std::size_t>(2 * frames));
        const double a = 32768.0 * std::pow(10.0, tone.dbfs / 20.0);
        for (std::int64_t n = 0; n < frames; ++n) {
            const double w = 2.0 * std::numbers::pi * tone.hz * static_cast<double>(n) / rate;
            const double v = a * std::sin(w) + a * std::pow(10.0, tone.secondDbc / 20.0) * std::sin(2 * w) +
                             tone.noiseRms * gauss(random);
            const double dither = tone.tpdf ? uniform(random) + uniform(random) : 0.0;  // steps
            const double x = whole ? std::nearbyint(v * units + dither) : v * units;
            samples[static_cast<std::size_t>(2 * n)] = x;
            samples[static_cast<std::size_t>(2 * n + 1)] = x;
        }
        ASSERT_EQ(sf_writef_double(file, samples.data(), frames), frames);
        sf_close(file);
    }

    // A 16-bit stereo file: its own tone on each channel.
    void Write(const std::string& name, int rate, int blocks, const Tone& left, const Tone& right) {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(Path(name).c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        std::mt19937 random(5);
        std::normal_distribution<double> gauss(0.0, 1.0);
        const auto sample = [&](const Tone& t, std::int64_t n) {
            const double a = 32768.0 * std::pow(10.0, t.dbfs / 20.0);
            const double w = 2.0 * std::numbers::pi * t.hz * static_cast<double>(n) / rate;
            const double v =
                t.hz > 0.0 ? a * std::sin(w) + a * std::pow(10.0, t.secondDbc / 20.0) * std::sin(2 * w) : 0.0;
            return static_cast<short>(
                std::clamp(std::nearbyint(v + t.noiseRms * gauss(random)), -32768.0, 32767.0));
        };
        const std::int64_t frames = static_cast<std::int64_t>(blocks) * 2048;
        std::vector<short> samples(static_cast<std::size_t>(2 * frames));
        for (std::int64_t n = 0; n < frames; ++n) {
            samples[static_cast<std::size_t>(2 * n)] = sample(left, n);
            samples[static_cast<std::size_t>(2 * n + 1)] = sample(right, n);
        }
        sf_writef_short(file, samples.data(), frames);
        sf_close(file);
    }

    // Runs the program in the test's folder with `arguments` (separated by blanks).
    RunResult Analyze(const std::string& arguments) {
        program_.workingDirectory = QString::fromStdString(dir_.string());
        const qm::test::ProgramRun::Result ran = program_.Run(QString::fromStdString(arguments).split(' '));
        RunResult run;
        run.exitCode = ran.finished ? ran.exitCode : -1;
        run.out = ran.out.toStdString();
        run.err = ran.err.toStdString();
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            run.lines.push_back(line);
            if (arguments.starts_with("--analyze")) {
                qm::test::ParseFaceJson(
                    line, "readings-line");  // throws, failing the test, on a line a strict reader refuses
            }
        }
        return run;
    }

    fs::path dir_;
    qm::test::ProgramRun program_;
};

// One channel's object: every key in its order, numbers or null.
const std::string kNumber = R"((-?[0-9.]+(?:e[-+][0-9]+)?|null))";
const std::regex kChannel("\\{\"fundamental_hz\":" + kNumber + ",\"fundamental_dbfs\":" + kNumber +
                          ",\"harmonics_dbc\":\\[" + kNumber + "(?:," + kNumber.substr(0, kNumber.size()) +
                          "){7}\\],\"thd_percent\":" + kNumber + ",\"noise_dbfs\":" + kNumber +
                          ",\"thdn_percent\":" + kNumber + ",\"thdn_db\":" + kNumber +
                          ",\"sinad_db\":" + kNumber + ",\"snr_db\":" + kNumber + ",\"enob\":" + kNumber +
                          ",\"settled\":(true|false),\"multitone\":(true|false)\\}");

struct Channel {
    std::string text;
    // 1 hz, 2 dbfs, 3 second harmonic, 4 ninth, 5 thd, 6 noise, 7 thdn %, 8 thdn dB, 9 sinad,
    // 10 snr, 11 enob, 12 settled, 13 multitone
    std::smatch match;
};

// The object of `key` ("left" or "right") in a line, matched against kChannel.
bool ChannelOf(const std::string& line, const std::string& key, Channel& channel) {
    const std::size_t start = line.find("\"" + key + "\":{");
    if (start == std::string::npos) {
        return false;
    }
    const std::size_t open = line.find('{', start);
    channel.text = line.substr(open, line.find('}', open) - open + 1);
    return std::regex_match(channel.text, channel.match, kChannel);
}

double Number(const Channel& c, int group) {
    return std::stod(c.match[group].str());
}

TEST_F(StandardReadingsCommandTest, EveryLineCarriesEachChannelsOwnReadings) {
    Write("two.wav", 44100, 40, {1000.0, -6.0, -60.0, 0.7}, {3000.0, -20.0, -200.0, 0.7});
    const RunResult run = Analyze("--analyze two.wav");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(run.lines.size(), 2u) << run.out;
    for (const std::string& line : run.lines) {
        // The meter's own keys come first, unchanged.
        EXPECT_TRUE(line.starts_with("{\"block\":")) << line;
        EXPECT_NE(line.find("],\"total\":\""), std::string::npos) << line;
        Channel left;
        Channel right;
        ASSERT_TRUE(ChannelOf(line, "left", left)) << line;
        ASSERT_TRUE(ChannelOf(line, "right", right)) << line;
        EXPECT_NEAR(Number(left, 1), 1000.0, 0.01);
        EXPECT_NEAR(Number(left, 2), -6.0, 0.02);
        EXPECT_NEAR(Number(left, 3), -60.0, 0.2);
        EXPECT_NEAR(Number(left, 5), 0.1, 0.002);  // THD: the second harmonic alone
        EXPECT_EQ(left.match[12].str(), "true");
        EXPECT_NEAR(Number(right, 1), 3000.0, 0.03);
        EXPECT_NEAR(Number(right, 2), -20.0, 0.02);
        EXPECT_EQ(right.match[12].str(), "true");
    }
}

// With --every-block from the first block on, over the blocks held (1, 2, .., then the latest
// 19); a channel without a tone reads its noise alone, held to its accuracy once a whole cycle
// is held.
TEST_F(StandardReadingsCommandTest, EveryBlockReadsOverTheLatestBlocksAndANoToneChannelOnlyItsNoise) {
    Write("start.wav", 48000, 21, {1000.0, -3.0, -200.0, 0.7}, {0.0, 0.0, -200.0, 50.0});
    const RunResult run = Analyze("--analyze start.wav --every-block");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(run.lines.size(), 21u);
    // 50 LSB RMS of white noise, the band's share of it (20 to 20000 Hz of 24000 Hz).
    const double noise = 20.0 * std::log10(std::sqrt(2500.0 + 1.0 / 12.0) / (32768.0 / std::sqrt(2.0))) +
                         10.0 * std::log10(19980.0 / 24000.0);
    for (std::size_t i = 0; i < run.lines.size(); ++i) {
        SCOPED_TRACE("block " + std::to_string(i + 1));
        Channel left;
        Channel right;
        ASSERT_TRUE(ChannelOf(run.lines[i], "left", left)) << run.lines[i];
        ASSERT_TRUE(ChannelOf(run.lines[i], "right", right)) << run.lines[i];
        EXPECT_NEAR(Number(left, 1), 1000.0, 0.01);
        EXPECT_NEAR(Number(left, 2), -3.0, 0.02);
        for (int group : {1, 2, 3, 4, 5, 7, 8, 9, 10, 11}) {
            EXPECT_EQ(right.match[group].str(), "null") << right.text;
        }
        EXPECT_NEAR(Number(right, 6), noise, i >= 18 ? 0.3 : 1.0) << right.text;
    }
}

// A cycle's line reads anew once the last reading's span has passed, as the live meter does:
// at 192000 Hz a reading spans 76 blocks, four cycles, so after the span has filled (every
// cycle reads until it has) a new reading comes every fourth cycle and the cycles between
// carry it as it stands; at 48000 Hz every cycle reads. Each reading made is the one that
// --every-block prints for its block (over the latest span), the noise making every block's
// reading its own.
TEST_F(StandardReadingsCommandTest, CyclesReadAnewOnceTheLastReadingsSpanHasPassed) {
    struct Case {
        int rate;
        int blocks;
        std::vector<int> readAt;  // per cycle line: the block whose reading it carries
    };
    const std::vector<Case> cases = {
        {192000, 190, {18, 37, 56, 75, 94, 94, 94, 94, 170, 170}},
        {48000, 60, {18, 37, 56}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const std::string name = "noisy" + std::to_string(c.rate) + ".wav";
        Write(name, c.rate, c.blocks, {1000.0, -6.0, -80.0, 3.0}, {3000.0, -10.0, -200.0, 3.0});
        const RunResult cycles = Analyze("--analyze " + name);
        const RunResult blocks = Analyze("--analyze " + name + " --every-block");
        ASSERT_EQ(cycles.exitCode, 0) << cycles.err;
        ASSERT_EQ(blocks.exitCode, 0) << blocks.err;
        ASSERT_EQ(blocks.lines.size(), static_cast<std::size_t>(c.blocks));
        ASSERT_EQ(cycles.lines.size(), c.readAt.size()) << cycles.out;
        const auto readings = [](const std::string& line) { return line.substr(line.find(",\"left\":")); };
        for (std::size_t i = 0; i < cycles.lines.size(); ++i) {
            const int block = 18 + 19 * static_cast<int>(i);
            SCOPED_TRACE("cycle ending at block " + std::to_string(block));
            EXPECT_TRUE(cycles.lines[i].starts_with("{\"block\":" + std::to_string(block) + ","))
                << cycles.lines[i];
            const std::size_t read = static_cast<std::size_t>(c.readAt[i] - 1);
            EXPECT_EQ(readings(cycles.lines[i]), readings(blocks.lines[read]));
            if (c.readAt[i] != block) {
                // Carried: the block's own reading differs, so the carried one is not it.
                EXPECT_NE(readings(cycles.lines[i]),
                          readings(blocks.lines[static_cast<std::size_t>(block - 1)]));
            }
        }
    }
}

// --measure-plans keeps FFTW's measured plans in the cache folder; --analyze reads them and
// makes the same readings within rounding (another plan rounds differently), and never writes
// the file itself.
TEST_F(StandardReadingsCommandTest, MeasuredPlansAreKeptAndReadTheSame) {
    Write("fast.wav", 192000, 100, {1000.0, -6.0, -70.0, 3.0}, {3000.0, -10.0, -200.0, 3.0});
    const fs::path cache = Path("cache");
    program_.extraEnvironment.insert("XDG_CACHE_HOME", QString::fromStdString(cache.string()));
    const RunResult estimated = Analyze("--analyze fast.wav");
    ASSERT_EQ(estimated.exitCode, 0) << estimated.err;
    EXPECT_FALSE(fs::exists(cache / "quillonmeter" / "fftw-wisdom"));

    const RunResult kept = Analyze("--measure-plans");
    ASSERT_EQ(kept.exitCode, 0) << kept.err;
    const fs::path wisdom = cache / "quillonmeter" / "fftw-wisdom";
    EXPECT_EQ(kept.out, wisdom.string() + "\n");
    ASSERT_TRUE(fs::exists(wisdom));
    EXPECT_TRUE(ReadAll(wisdom).starts_with("(fftw-3")) << ReadAll(wisdom).substr(0, 40);
    EXPECT_EQ(fs::status(wisdom.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

    const RunResult measured = Analyze("--analyze fast.wav");
    ASSERT_EQ(measured.exitCode, 0) << measured.err;
    ASSERT_EQ(measured.lines.size(), estimated.lines.size());
    for (std::size_t i = 0; i < measured.lines.size(); ++i) {
        for (const std::string key : {"left", "right"}) {
            Channel a;
            Channel b;
            ASSERT_TRUE(ChannelOf(estimated.lines[i], key, a)) << estimated.lines[i];
            ASSERT_TRUE(ChannelOf(measured.lines[i], key, b)) << measured.lines[i];
            for (int group = 1; group <= 11; ++group) {
                if (a.match[group].str() == "null" || b.match[group].str() == "null") {
                    EXPECT_EQ(a.match[group].str(), b.match[group].str()) << a.text << "\n" << b.text;
                    continue;
                }
                EXPECT_NEAR(Number(a, group), Number(b, group),
                            1e-6 * std::max(1.0, std::abs(Number(a, group))))
                    << key << " " << group << "\n"
                    << a.text << "\n"
                    << b.text;
            }
        }
    }
    // Kept plans that FFTW cannot read are passed over: the estimated plans run.
    std::ofstream(wisdom, std::ios::trunc) << "not wisdom";
    const RunResult damaged = Analyze("--analyze fast.wav");
    ASSERT_EQ(damaged.exitCode, 0) << damaged.err;
    EXPECT_EQ(damaged.out, estimated.out);
    EXPECT_EQ(Analyze("--measure-plans now").exitCode, 2);
}

// One row per bin from 0 Hz to half the rate; each channel's highest row at its tone, reading
// the tone's level within the window's scalloping (under 1 dB).
TEST_F(StandardReadingsCommandTest, SpectrumWritesTheAveragedSpectrumOfTheWholeFile) {
    Write("two.wav", 44100, 45, {1000.0, -6.0, -60.0, 0.7}, {3000.0, -20.0, -200.0, 0.7});
    const std::string before = ReadAll(Path("two.wav"));
    const RunResult run = Analyze("--analyze two.wav --spectrum spectrum.csv");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.lines.size(), 2u);
    EXPECT_EQ(ReadAll(Path("two.wav")), before);
    std::ifstream csv(Path("spectrum.csv"));
    std::string line;
    ASSERT_TRUE(std::getline(csv, line));
    EXPECT_EQ(line, "frequency_hz,left_dbfs,right_dbfs");
    std::vector<double> hz;
    std::vector<double> left;
    std::vector<double> right;
    while (std::getline(csv, line)) {
        double f = 0.0;
        double l = 0.0;
        double r = 0.0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf", &f, &l, &r), 3) << line;
        hz.push_back(f);
        left.push_back(l);
        right.push_back(r);
    }
    ASSERT_GT(hz.size(), 10000u);
    EXPECT_EQ(hz.front(), 0.0);
    EXPECT_NEAR(hz.back(), 22050.0, 1e-3);
    const double step = hz[1] - hz[0];
    for (std::size_t k = 1; k < hz.size(); ++k) {
        ASSERT_NEAR(hz[k] - hz[k - 1], step, 1e-3);
    }
    const auto highest = [&](const std::vector<double>& levels) {
        return static_cast<std::size_t>(std::max_element(levels.begin(), levels.end()) - levels.begin());
    };
    EXPECT_NEAR(hz[highest(left)], 1000.0, step);
    EXPECT_LE(left[highest(left)], -6.0 + 0.01);
    EXPECT_GE(left[highest(left)], -6.0 - 1.0);
    EXPECT_NEAR(hz[highest(right)], 3000.0, step);
    EXPECT_GE(right[highest(right)], -20.0 - 1.0);
    // The second harmonic stands 60 dB below its tone.
    const auto near2000 = static_cast<std::size_t>(std::lround(2000.0 / step));
    const double second = *std::max_element(left.begin() + static_cast<long>(near2000) - 5,
                                            left.begin() + static_cast<long>(near2000) + 6);
    EXPECT_NEAR(second - left[highest(left)], -60.0, 1.0);
}

// A 1000 Hz sine at 48000 Hz repeats every 48 samples, and so does its rounding error: without
// dither that error sits in the harmonics and the noise reads below -100 dBFS; with dither the
// THD falls and the noise reads the floor of rounding and dither, 1/4 LSB^2 (0.5 LSB RMS,
// -93.3 dBFS from 0 Hz to half the rate), less by the band's share.
TEST_F(StandardReadingsCommandTest, DitherTurnsAGeneratedTonesRoundingErrorIntoItsNoiseFloor) {
    ASSERT_EQ(Analyze("--generate plain.wav --rate 48000 --seconds 2 --tone sine,1000").exitCode, 0);
    ASSERT_EQ(Analyze("--generate dithered.wav --rate 48000 --seconds 2 --tone sine,1000 --dither").exitCode,
              0);
    const RunResult plain = Analyze("--analyze plain.wav");
    const RunResult dithered = Analyze("--analyze dithered.wav");
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    ASSERT_EQ(dithered.exitCode, 0) << dithered.err;
    ASSERT_FALSE(plain.lines.empty());
    ASSERT_EQ(dithered.lines.size(), plain.lines.size());
    for (std::size_t i = 0; i < plain.lines.size(); ++i) {
        for (const char* side : {"left", "right"}) {
            Channel before;
            Channel after;
            ASSERT_TRUE(ChannelOf(plain.lines[i], side, before)) << plain.lines[i];
            ASSERT_TRUE(ChannelOf(dithered.lines[i], side, after)) << dithered.lines[i];
            EXPECT_LT(Number(before, 6), -100.0) << before.text;
            EXPECT_LT(Number(after, 5), Number(before, 5)) << before.text << after.text;
            const double floor =
                20.0 * std::log10(0.5 / (32768.0 / std::sqrt(2.0))) + 10.0 * std::log10(19980.0 / 24000.0);
            EXPECT_NEAR(Number(after, 6), floor, 0.5) << after.text;
            EXPECT_NEAR(Number(after, 2), Number(before, 2), 0.01);
        }
    }
}

struct SpectrumRefusal {
    const char* name;
    const char* arguments;
    const char* mentions;
};

class SpectrumRefusalTest : public StandardReadingsCommandTest,
                            public ::testing::WithParamInterface<SpectrumRefusal> {};

// Refused before any work: one line naming the problem, exit code 2, nothing printed, the
// input as it was and no file left in the folder.
TEST_P(SpectrumRefusalTest, RefusesCleanly) {
    Write("tone.wav", 48000, 3, {1000.0}, {1000.0});
    fs::create_directory(Path("folder.csv"));
    const std::string before = ReadAll(Path("tone.wav"));
    const RunResult run = Analyze(GetParam().arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_NE(run.err.find(GetParam().mentions), std::string::npos) << run.err;
    EXPECT_EQ(ReadAll(Path("tone.wav")), before);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"folder.csv", "tone.wav"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpectrumRefusalTest,
    ::testing::Values(
        SpectrumRefusal{"NoName", "--analyze tone.wav --spectrum", "--spectrum needs"},
        SpectrumRefusal{"Twice", "--analyze tone.wav --spectrum a.csv --spectrum b.csv",
                        "--spectrum is given twice"},
        SpectrumRefusal{"OverInput", "--analyze tone.wav --spectrum ./tone.wav",
                        "is the file being analysed"},
        SpectrumRefusal{"OverOutput", "--analyze tone.wav --output out.wav --spectrum out.wav",
                        "is also the --output file"},
        SpectrumRefusal{"OverOutputByAnotherName", "--analyze tone.wav --output o.wav --spectrum ./o.wav",
                        "is also the --output file"},
        SpectrumRefusal{"OverOutputThroughItsFolder",
                        "--analyze tone.wav --output o.wav --spectrum folder.csv/../o.wav",
                        "is also the --output file"},
        SpectrumRefusal{"Folder", "--analyze tone.wav --spectrum folder.csv", "folder.csv"},
        SpectrumRefusal{"MissingFolder", "--analyze tone.wav --spectrum no/such/s.csv", "no/such/s.csv"}),
    [](const auto& info) { return std::string(info.param.name); });

// Wider files are read as they are, not cut to 16 bits first: a -120 dBc harmonic of a
// -1 dBFS tone over noise near a 24-bit step reads as the 16-bit readings read theirs, at the
// fast rates too.
TEST_F(StandardReadingsCommandTest, WideFilesReadBelowTheSixteenBitFloor) {
    const struct {
        const char* name;
        int format;
    } files[] = {
        {"w24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},   {"w32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32},
        {"f32.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},    {"f64.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
        {"f24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24}, {"f16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16}};
    for (const int rate : {96000, 192000}) {
        for (const auto& f : files) {
            SCOPED_TRACE(std::string(f.name) + " at " + std::to_string(rate));
            const bool sixteen = (f.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
            // On a bin of the meter's 4096-point analysis at both rates, so that it locks.
            const Tone tone{1031.25, -1.0, sixteen ? -60.0 : -120.0, sixteen ? 0.7 : 1.0 / 256.0};
            WriteWide(f.name, f.format, rate, 80, tone);
            const RunResult run = Analyze(std::string("--analyze ") + f.name + " --frequency 1031");
            ASSERT_EQ(run.exitCode, 0) << run.err;
            ASSERT_GE(run.lines.size(), 4u) << run.out;
            Channel left;
            ASSERT_TRUE(ChannelOf(run.lines.back(), "left", left)) << run.lines.back();
            EXPECT_NEAR(Number(left, 1), 1031.25, 0.01);
            EXPECT_NEAR(Number(left, 2), -1.0, 0.02);
            EXPECT_NEAR(Number(left, 3), tone.secondDbc, 0.2);
            EXPECT_NEAR(Number(left, 5), sixteen ? 0.1 : 1e-4, sixteen ? 0.002 : 2e-6);
            if (!sixteen) {
                EXPECT_LT(Number(left, 6), -125.0) << "the noise of a 24-bit step, not of a 16-bit one";
            }
        }
    }
}

// At the floors of wide files, where the noise lies 125 to 135 dB below the tone, THD+N,
// SINAD and SNR follow from the noise alone (no harmonic): a 24-bit file with TPDF dither of
// one step (a quarter of a step squared of noise), a float file with white noise of a known
// RMS. Their band's share from 0 Hz to half the rate, held within the noise reading's
// statistics (0.15 dB); ENOB is the bits of a quantizer whose noise is as large.
TEST_F(StandardReadingsCommandTest, WideFilesReadTheirFloorsBesideALoudTone) {
    struct FloorCase {
        const char* name;
        int format;
        int rate;
        Tone tone;
        double noiseLsb2;  // the noise's mean square from 0 Hz to half the rate
    };
    const double quarterStep = 0.25 / (256.0 * 256.0);
    const FloorCase cases[] = {
        {"24-bit 96 kHz 1 kHz",
         SF_FORMAT_WAV | SF_FORMAT_PCM_24,
         96000,
         {1000.0, -12.5, -200.0, 0.0, true},
         quarterStep},
        {"24-bit 96 kHz 100 Hz",
         SF_FORMAT_WAV | SF_FORMAT_PCM_24,
         96000,
         {100.0, -12.5, -200.0, 0.0, true},
         quarterStep},
        {"24-bit 96 kHz 10 kHz",
         SF_FORMAT_WAV | SF_FORMAT_PCM_24,
         96000,
         {10000.0, -12.5, -200.0, 0.0, true},
         quarterStep},
        {"float 48 kHz 997 Hz",
         SF_FORMAT_WAV | SF_FORMAT_FLOAT,
         48000,
         {997.0, -1.0, -200.0, 0.0116, false},
         0.0116 * 0.0116},
    };
    for (const FloorCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteWide("floor.wav", c.format, c.rate, 80, c.tone);
        const RunResult run = Analyze("--analyze floor.wav");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_FALSE(run.lines.empty());
        const double band = (std::min(20000.0, 0.45 * c.rate) - 20.0) / (c.rate / 2.0);
        const double noise = c.noiseLsb2 * band;
        const double fundamental = std::pow(32768.0, 2) / 2.0 * std::pow(10.0, c.tone.dbfs / 10.0);
        const double thdnDb = 10.0 * std::log10(noise / fundamental);
        const double enob = std::log2(65536.0 / std::sqrt(12.0 * c.noiseLsb2));
        for (const std::string& line : run.lines) {
            Channel left;
            ASSERT_TRUE(ChannelOf(line, "left", left)) << line;
            EXPECT_NEAR(Number(left, 2), c.tone.dbfs, 0.01);
            EXPECT_NEAR(Number(left, 8), thdnDb, 0.15) << left.text;
            EXPECT_NEAR(Number(left, 9), -thdnDb, 0.15) << left.text;
            EXPECT_NEAR(Number(left, 10), -thdnDb, 0.15) << left.text;
            EXPECT_NEAR(Number(left, 11), enob, 0.03) << left.text;
            EXPECT_EQ(left.match[13].str(), "false");
        }
    }
}

// THD where harmonics meet the band's top: a harmonic on the top counts in every line; with
// no harmonic in the band there is no THD (null), where 0 % would pass any limit.
TEST_F(StandardReadingsCommandTest, ThdOfHarmonicsAtTheBandsTop) {
    struct TopCase {
        const char* name;
        int rate;
        Tone tone;
        const char* thd;  // every line's thd_percent, to 2 significant digits; "null"
    };
    const TopCase cases[] = {
        {"10 kHz at 48 kHz, H2 on 20 kHz", 48000, {10000.0, -6.0, -60.0, 0.7}, "0.1"},
        {"15 kHz at 96 kHz, H2 above the band", 96000, {15000.0, -6.0, -60.0, 0.7}, "null"},
    };
    for (const TopCase& c : cases) {
        SCOPED_TRACE(c.name);
        Write("top.wav", c.rate, 200, c.tone, c.tone);
        const RunResult run = Analyze("--analyze top.wav");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_GE(run.lines.size(), 5u);
        for (const std::string& line : run.lines) {
            Channel left;
            ASSERT_TRUE(ChannelOf(line, "left", left)) << line;
            const std::string thd = left.match[5].str();
            if (std::string(c.thd) == "null") {
                EXPECT_EQ(thd, "null") << left.text;
            } else {
                EXPECT_NEAR(std::stod(thd), std::stod(c.thd), 0.002) << left.text;
            }
        }
    }
}

// Two of the generator's tones in one file (an intermodulation pair at 1:1): each channel
// says another tone plays; one tone does not.
TEST_F(StandardReadingsCommandTest, TwoTonesAreSaidToBeMoreThanOne) {
    ASSERT_EQ(
        Analyze("--generate pair.wav --rate 48000 --seconds 2 --tone sine,60 --tone sine,7000").exitCode, 0);
    ASSERT_EQ(Analyze("--generate one.wav --rate 48000 --seconds 2 --tone sine,1000").exitCode, 0);
    for (const auto& [file, multitone] : {std::pair{"pair.wav", "true"}, std::pair{"one.wav", "false"}}) {
        SCOPED_TRACE(file);
        const RunResult run = Analyze(std::string("--analyze ") + file);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_FALSE(run.lines.empty());
        for (const std::string& line : run.lines) {
            for (const char* side : {"left", "right"}) {
                Channel channel;
                ASSERT_TRUE(ChannelOf(line, side, channel)) << line;
                EXPECT_EQ(channel.match[13].str(), multitone) << channel.text;
            }
        }
    }
}

}  // namespace
