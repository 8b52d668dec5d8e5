// Runs the built program's --analyze on sound files written here and checks what it prints,
// what it writes and how it refuses bad input.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/ProgramRun.h"
#include "support/StrictJson.h"

namespace {

namespace fs = std::filesystem;

// Sound files are synthesised into a temporary folder that lives for one test, the program runs
// there as a separate process, and its exit code and two output streams come back in a Result.
// Files must therefore be written before Analyze is called, and arguments can name them without a
// path. The tests match raw output lines against kLine and pick readings by capture group number,
// so a change to the line's layout shifts those numbers. Expected counts follow from blocks of
// 2048 frames. The parameterised tests at the end share the same helpers but expect exit code 2
// and a single line of error text.
struct Result {
    int exitCode = -1;
    std::string out;
    std::string err;
    std::vector<std::string> lines;    // of standard output
    std::vector<nlohmann::json> json;  // the lines as read by a strict reader
};

// A file that cannot be opened gives an empty text here, not an error.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class AnalyzeCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place with the unique name it picks, so the pattern has to
        // be a writable array and not a pointer to a literal.
        char pattern[] = "/tmp/qm-analyze-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // The error code overloads keep the clean-up from throwing: only one test makes
        // locked.wav, and in the others the permissions call fails with nothing to act on.
        std::error_code ignored;
        fs::permissions(dir_ / "locked.wav", fs::perms::owner_all, ignored);
        fs::remove_all(dir_, ignored);
    }

    fs::path Path(const std::string& name) const { return dir_ / name; }

    // Writes `frames` frames of a sine of `hz` and `amplitude` (sample units) on every channel, in
    // the given libsndfile format. The samples are whole numbers, so every format holds the
    // same 16-bit values; float files may go beyond full scale.
    fs::path WriteTone(const std::string& name, int rate, int channels, sf_count_t frames, double hz = 1000.0,
                       double amplitude = 16380.0, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        SNDFILE* file = sf_open(Path(name).c_str(), SFM_WRITE, &info);
        // A function that returns a value cannot use ASSERT_NE, so a failed open is recorded as a
        // test failure without leaving the function.
        EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
        // The subtype mask drops the container bits, so a float WAV is recognised whatever its
        // container. SF_FORMAT_DOUBLE does not count as float here and would take the 16-bit path.
        const bool isFloat = (format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
        std::vector<short> whole(static_cast<std::size_t>(frames * channels));
        std::vector<double> scaled(whole.size());
        for (sf_count_t k = 0; k < frames; ++k) {
            // Rounding comes before the split into two buffers, so both hold the same whole
            // number. Divided by 32768, a 16-bit value fits a float exactly, which lets a test
            // demand equal readings from a float file and a 16-bit one.
            const double value = std::nearbyint(
                amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(k) / rate));
            for (int c = 0; c < channels; ++c) {
                const auto i = static_cast<std::size_t>(k * channels + c);
                // The clamp applies to the 16-bit buffer alone. With an amplitude of 1.5 * 32768 =
                // 49152 the crest is cut to 32767 here, while the scaled buffer keeps about 1.5.
                whole[i] = static_cast<short>(std::clamp(value, -32768.0, 32767.0));
                scaled[i] = value / 32768.0;
            }
        }
        if (isFloat) {
            // The sf_writef_ calls count frames, not single samples, so the channel count must not
            // be multiplied in.
            sf_writef_double(file, scaled.data(), frames);
        } else {
            sf_writef_short(file, whole.data(), frames);
        }
        sf_close(file);
        return Path(name);
    }

    // A float file of 3 blocks of silence whose right sample of frame 500 is `value`.
    void WriteFloatsHolding(const std::string& name, int format, double value) {
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 2;
        // Callers pass only the sample subtype, float or double; the WAV container is added here.
        info.format = SF_FORMAT_WAV | format;
        SNDFILE* file = sf_open(Path(name).c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        std::vector<double> samples(2 * 3 * 2048, 0.0);
        // Samples are interleaved, so frame 500 counted from zero starts at index 1000 and its
        // right sample is 1001. The bad-input cases expect the message to name this same frame
        // number.
        samples[2 * 500 + 1] = value;
        sf_writef_double(file, samples.data(), 3 * 2048);
        sf_close(file);
    }

    // Runs the program in the test's folder with `arguments` (separated by blanks), in the
    // locale given (the C locale unless told), every line of its output read by the strict
    // JSON reader.
    Result Analyze(const std::string& arguments, const std::string& locale = "C") {
        program_.workingDirectory = QString::fromStdString(dir_.string());
        // Set on each run, so a locale from an earlier call in the same test does not carry over
        // to the next one.
        program_.extraEnvironment.insert("LC_ALL", QString::fromStdString(locale));
        // The split knows no quoting: a file name with a blank in it would reach the program as
        // two arguments.
        const qm::test::ProgramRun::Result ran = program_.Run(QString::fromStdString(arguments).split(' '));
        Result run;
        // A run that did not finish reports -1, which matches neither the 0 nor the 2 that the
        // tests expect.
        run.exitCode = ran.finished ? ran.exitCode : -1;
        run.out = ran.out.toStdString();
        run.err = ran.err.toStdString();
        std::istringstream lines(run.out);
        // The newline that ends the output adds no empty entry, so the number of lines equals the
        // number of readings printed.
        for (std::string line; std::getline(lines, line);) {
            run.lines.push_back(line);
            run.json.push_back(qm::test::ParseFaceJson(line, "readings-line"));
        }
        return run;
    }

    fs::path dir_;
    qm::test::ProgramRun program_;
};

// Keys in their order; captions are quoted texts; the standard readings of each channel last.
const std::regex kLine(
    R"re(\{"block":(\d+),"locked":(true|false),"peak_bin":(\d+),"frequency":"([^"]*)","input":"([^"]*)",)re"
    R"re("output":"([^"]*)","thd":\[("[^"]*",){7}"[^"]*"\],"db":\[("[^"]*",){7}"[^"]*"\],"total":"([^"]*)",)re"
    R"re("format":"([^"]*)"(,"left":\{[^{}]*\},"right":\{[^{}]*\})\})re");

TEST_F(AnalyzeCommandTest, PrintsTheReadingsOfEveryPublishedCycle) {
    // Sixty whole blocks and a remainder. Lines come at blocks 18, 37 and 56, 19 apart; the next
    // would be 75, past the end, hence three.
    WriteTone("tone.wav", 44100, 2, 60 * 2048 + 1000);
    const Result run = Analyze("--analyze tone.wav");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(run.lines.size(), 3u) << run.out;
    const char* blocks[] = {"18", "37", "56"};
    for (std::size_t i = 0; i < run.lines.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(run.lines[i], match, kLine)) << run.lines[i];
        EXPECT_EQ(match[1], blocks[i]);
        EXPECT_EQ(match[2], "true");
        // The expected frequency is this bin's centre and not the tone's 1000 Hz: 93 * 44100 /
        // 4096 = 1001.3, shown as 1001. The input reading is the amplitude, 16380 / 32768, shown
        // as 50.
        EXPECT_EQ(match[3], "93");
        EXPECT_EQ(match[4], "1001");
        EXPECT_EQ(match[5], "50");
        EXPECT_EQ(match[6], "Muted");
    }
}

// A desktop in a decimal-comma locale gets the same lines and the same spectrum file.
TEST_F(AnalyzeCommandTest, TheSameBytesInEveryLocale) {
    // Without such a locale installed the second run would prove nothing, so the test is skipped
    // and not passed.
    if (!qm::test::HasDecimalCommaLocale()) {
        GTEST_SKIP() << qm::test::kDecimalCommaLocale
                     << " is not installed (scripts/install-deps.sh makes it)";
    }
    WriteTone("tone.wav", 48000, 2, 40 * 2048, 997.0, 3000.0);
    const Result plain = Analyze("--analyze tone.wav --every-block --spectrum c.csv");
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    const Result comma =
        Analyze("--analyze tone.wav --every-block --spectrum comma.csv", qm::test::kDecimalCommaLocale);
    ASSERT_EQ(comma.exitCode, 0) << comma.err;
    ASSERT_EQ(plain.lines.size(), 40u);
    EXPECT_EQ(comma.out, plain.out);
    EXPECT_EQ(ReadAll(Path("comma.csv")), ReadAll(Path("c.csv")));
    // The level must be a bare JSON number with its minus sign, not quoted text like the captions.
    // A tone of 3000 out of 32768 lies about 20.8 dB below full scale, so it is negative.
    EXPECT_NE(plain.lines.back().find("\"fundamental_dbfs\":-"), std::string::npos) << plain.lines.back();
    EXPECT_EQ(plain.json.back()["left"]["harmonics_dbc"].size(), 8u);
}

TEST_F(AnalyzeCommandTest, EveryBlockPrintsOneLinePerWholeBlock) {
    // The last 2047 frames are one short of a block and must give no fourth line.
    WriteTone("tone.wav", 48000, 2, 3 * 2048 + 2047);
    const Result run = Analyze("--analyze tone.wav --every-block --frequency 2000");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(run.lines.size(), 3u);
    for (std::size_t i = 0; i < run.lines.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(run.lines[i], match, kLine)) << run.lines[i];
        EXPECT_EQ(match[1], std::to_string(i + 1));
        // The analysis is told 2000 Hz while the tone is at 1000 Hz, so it does not lock. The
        // frequency still reads as the one given, and the total has no value.
        EXPECT_EQ(match[2], "false");
        EXPECT_EQ(match[4], "2000");
        EXPECT_EQ(match[9], "N/A");
    }
    // Not locked at the cycle's end: nothing is published.
    WriteTone("long.wav", 48000, 2, 40 * 2048);
    // Forty blocks reach past 18 and 37, where a locked tone gives two lines without
    // --every-block.
    EXPECT_EQ(Analyze("--analyze long.wav --frequency 2000").out, "");
}

// The lines without their "format", which names the file's samples.
std::string WithoutFormat(std::string text) {
    // The pattern includes the comma after the format, so it takes effect only on lines where the
    // channels' readings follow.
    return std::regex_replace(text, std::regex(R"re("format":"[^"]*",)re"), "");
}

// A float file's samples are read as they are, not cut to 16 bits: one holding 16-bit values
// reads as the 16-bit file does.
TEST_F(AnalyzeCommandTest, MonoAndOtherSampleFormatsAreFedToBothChannelsAsTheyAre) {
    WriteTone("stereo.wav", 32000, 2, 40 * 2048);
    WriteTone("mono.flac", 32000, 1, 40 * 2048, 1000.0, 16380.0, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    WriteTone("mono.wav", 32000, 1, 40 * 2048, 1000.0, 16380.0, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // --auto is given here and left out for the mono files, so equal output also shows that the
    // two ways of calling agree for this tone.
    const Result stereo = Analyze("--analyze stereo.wav --auto");
    ASSERT_EQ(stereo.exitCode, 0) << stereo.err;
    ASSERT_EQ(stereo.lines.size(), 2u);
    // The FLAC file holds 16-bit samples too, so even its format text must match and nothing is
    // stripped before comparing.
    EXPECT_EQ(Analyze("--analyze mono.flac").out, stereo.out);
    const Result floats = Analyze("--analyze mono.wav");
    EXPECT_EQ(WithoutFormat(floats.out), WithoutFormat(stereo.out));
    ASSERT_EQ(floats.lines.size(), 2u);
    std::smatch format;
    // The match results point into the line they were made from, so the Result holding that line
    // must outlive them.
    ASSERT_TRUE(std::regex_match(floats.lines[0], format, kLine)) << floats.lines[0];
    EXPECT_EQ(format[10], "32f");
    ASSERT_TRUE(std::regex_match(stereo.lines[0], format, kLine)) << stereo.lines[0];
    EXPECT_EQ(format[10], "16");
    // Over full scale in a float file is not wrapped: the meter reads it as over range.
    WriteTone("loud.wav", 32000, 1, 2048, 1000.0, 1.5 * 32768.0, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const Result loud = Analyze("--analyze loud.wav --every-block");
    std::smatch match;
    ASSERT_EQ(loud.lines.size(), 1u);
    ASSERT_TRUE(std::regex_match(loud.lines[0], match, kLine)) << loud.lines[0];
    EXPECT_EQ(match[5], "Ovr");
}

TEST_F(AnalyzeCommandTest, OutputWritesEveryMeterOutputBlockUnmuted) {
    WriteTone("tone.wav", 22050, 1, 20 * 2048 + 5);
    const Result run = Analyze("--analyze tone.wav --every-block --output out.wav");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(run.lines.size(), 20u);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(run.lines[5], match, kLine));
    // Two channels at 0.5 combine to sqrt(0.25 + 0.25) = 0.707, shown as 71.
    EXPECT_EQ(match[6], "71");  // a half-scale tone on both channels: frames of 0.71 full scale

    // libsndfile wants the format field zero when it opens a file for reading; it then fills in
    // the structure from the header.
    SF_INFO info{};
    SNDFILE* file = sf_open(Path("out.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.samplerate, 22050);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // The 5 frames after the last whole block are not written. The count sizes the buffer below,
    // so a mismatch ends the test here.
    ASSERT_EQ(info.frames, 20 * 2048);
    std::vector<short> samples(static_cast<std::size_t>(info.frames * 2));
    ASSERT_EQ(sf_readf_short(file, samples.data(), info.frames), info.frames);
    sf_close(file);
    // The filtered tone passes at unit gain.
    short largest = 0;
    // One block is 2048 frames of two samples, 4096 in all, so the search skips the first ten
    // blocks and takes the peak from the last ten.
    for (std::size_t i = 10 * 4096; i < samples.size(); ++i) {
        largest = std::max(largest, samples[i]);
    }
    EXPECT_NEAR(largest, 16380, 40);
}

struct BadInputCase {
    const char* name;
    const char* arguments;
    const char* mentions;  // the file or option the message must name
};

// GoogleTest finds this overload by the argument's type and shows the command line for a failing
// case in place of the structure's raw bytes.
void PrintTo(const BadInputCase& c, std::ostream* os) {
    *os << c.arguments;
}

class AnalyzeBadInputTest : public AnalyzeCommandTest, public ::testing::WithParamInterface<BadInputCase> {};

// The folder is new for each case, so all the inputs are written each time although a case uses
// one at most. tone.wav is a good file, for cases where only an option is wrong.
TEST_P(AnalyzeBadInputTest, RefusesWithOneLineNamingTheProblemAndExitCodeTwo) {
    WriteTone("tone.wav", 44100, 2, 3 * 2048);
    WriteTone("odd-rate.wav", 11025, 2, 3 * 2048);
    WriteTone("three.wav", 48000, 3, 3 * 2048);
    // One frame short of a block, the longest file that must still be refused as too short.
    WriteTone("short.wav", 48000, 2, 2047);
    std::ofstream(Path("text.wav")) << "this is not a sound file\n";
    WriteFloatsHolding("nan.wav", SF_FORMAT_FLOAT, std::numeric_limits<double>::quiet_NaN());
    WriteFloatsHolding("infinite.wav", SF_FORMAT_DOUBLE, -std::numeric_limits<double>::infinity());
    fs::create_directory(Path("folder.wav"));
    const Result run = Analyze(GetParam().arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    ASSERT_FALSE(run.err.empty());
    // The first newline must also be the last character, which proves exactly one line, properly
    // ended.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_NE(run.err.find(GetParam().mentions), std::string::npos) << run.err;
}

// The names become part of the test names, so they may hold only letters and digits. OverInput
// spells the input as ./tone.wav, so comparing the two arguments as text would not find that they
// are one file.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnalyzeBadInputTest,
    ::testing::Values(
        BadInputCase{"Missing", "--analyze missing.wav", "missing.wav: no such file"},
        BadInputCase{"NotSound", "--analyze text.wav", "text.wav: not a sound file"},
        BadInputCase{"Folder", "--analyze folder.wav", "folder.wav: is a folder"},
        BadInputCase{"Rate", "--analyze odd-rate.wav", "odd-rate.wav: unsupported sample rate of 11025"},
        BadInputCase{"Channels", "--analyze three.wav", "three.wav: has 3 channels"},
        BadInputCase{"Short", "--analyze short.wav", "short.wav: shorter than one block"},
        BadInputCase{"NaN", "--analyze nan.wav", "nan.wav: frame 500 holds a sample that is not a number"},
        BadInputCase{"Infinite", "--analyze infinite.wav",
                     "infinite.wav: frame 500 holds a sample that is not"},
        BadInputCase{"NoFile", "--analyze", "--analyze needs the sound file"},
        BadInputCase{"Unknown", "--analyze tone.wav --fast", "unknown argument \"--fast\" for --analyze"},
        BadInputCase{"NoFrequency", "--analyze tone.wav --frequency", "--frequency needs"},
        BadInputCase{"NotANumber", "--analyze tone.wav --frequency abc", "--frequency needs"},
        BadInputCase{"Both", "--analyze tone.wav --auto --frequency 1000", "exclude each other"},
        BadInputCase{"Unwritable", "--analyze tone.wav --output no/such/folder/out.wav",
                     "no/such/folder/out.wav: cannot be written"},
        BadInputCase{"OverInput", "--analyze tone.wav --output ./tone.wav", "is the file being analysed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AnalyzeCommandTest, UnreadableFileIsRefused) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "file permissions do not bind the superuser";
    }
    WriteTone("locked.wav", 44100, 2, 3 * 2048);
    // The file is a valid sound file of three blocks, so its permissions are the only reason left
    // to refuse it.
    fs::permissions(Path("locked.wav"), fs::perms::none);
    const Result run = Analyze("--analyze locked.wav");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("locked.wav: cannot be read"), std::string::npos) << run.err;
}

}  // namespace
