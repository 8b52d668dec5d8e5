/*
 * Runs the built program with "--generate" in a child process and checks the sound files, exit
 * codes and error text it leaves behind. Each test works in a fresh temporary folder: it passes
 * arguments to Run, asserts the exit code, then decodes the file with ReadSound or compares raw
 * bytes with ReadText. Expected samples are computed here from the tone's formula rather than read
 * from stored files. Error tests also list the folder to see that nothing was left in it. The last
 * test starts no program and asks the sound file writer directly where a plain WAV file ends.
 */
#include <fcntl.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/faces/SoundFile.h"

#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Frames in one block of the generator's output. The sweep test relies on it because a new
// frequency takes effect only where a block starts; a different block length would shift every
// expected step.
constexpr std::int64_t kBlock = 2048;

// What one run left behind. An exit code of -1 stands for a child that did not exit by itself, for
// example one ended by a signal.
struct RunResult {
    int exitCode = -1;
    std::string errorText;
};

// Binary mode keeps every byte, so two files can be compared whole, headers included. A path that
// cannot be opened gives an empty string rather than an error, so callers assert the exit code of
// the run first.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One decoded stereo file with the channels split apart; left and right have equal lengths. It
// stays all zero and empty when the file could not be opened.
struct Sound {
    std::int32_t rate = 0;
    std::int32_t channels = 0;
    std::int32_t format = 0;
    std::vector<std::int16_t> left;
    std::vector<std::int16_t> right;
};

// Decodes a whole file to 16-bit samples. It is used for 16-bit files only; the wider formats are
// read as doubles in their own test, because shorts would lose the finer steps.
Sound ReadSound(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // EXPECT with a return of its own below, since ASSERT macros return without a value and do not
    // compile in a function that returns one.
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    Sound sound;
    if (file == nullptr) {
        return sound;
    }
    sound.rate = info.samplerate;
    sound.channels = info.channels;
    sound.format = info.format;
    // Samples are interleaved, left then right, so the buffer needs frames times channels
    // elements.
    std::vector<std::int16_t> frames(static_cast<std::size_t>(info.frames * info.channels));
    // The readf form counts frames, not single samples, so a full read returns info.frames
    // whatever the channel count.
    EXPECT_EQ(sf_readf_short(file, frames.data(), info.frames), info.frames);
    sf_close(file);
    // Takes samples in pairs and so assumes two channels. Comparing k + 1 with the size keeps an
    // empty buffer out of the loop, where size() - 1 would wrap round to a huge number.
    for (std::size_t k = 0; k + 1 < frames.size(); k += 2) {
        sound.left.push_back(frames[k]);
        sound.right.push_back(frames[k + 1]);
    }
    return sound;
}

// Gives each test its own folder, so files of the same name in different tests cannot meet and the
// folder listing shows only what that test's runs wrote.
class GenerateCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so the pattern has to be a writable string and
        // holds the real folder name afterwards.
        std::string pattern = (fs::temp_directory_path() / "qm-generate-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Runs the program with "--generate" and args; fileSizeLimit (bytes) makes writes fail.
    RunResult Run(const std::vector<std::string>& args, std::optional<rlim_t> fileSizeLimit = std::nullopt) {
        // The error text goes beside the test folder, not into it. Otherwise FolderContents would
        // count this file among those the program left.
        const fs::path errorFile = folder_.parent_path() / (folder_.filename().string() + ".stderr");
        std::vector<std::string> all = {QM_PROGRAM_PATH, "--generate"};
        all.insert(all.end(), args.begin(), args.end());
        // The pointers refer to the strings in `all`, which must not grow or change from here
        // until the child has called execv.
        std::vector<char*> argv;
        for (std::string& arg : all) {
            argv.push_back(arg.data());
        }
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        // From here two processes run: the child redirects its output and becomes the program,
        // while the parent waits. If execv fails, the child leaves through _exit, which runs none
        // of the test program's exit handlers and flushes none of its copied buffers.
        const pid_t child = ::fork();
        if (child == 0) {
            const int err = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int out = ::open("/dev/null", O_WRONLY);
            ::dup2(err, STDERR_FILENO);
            ::dup2(out, STDOUT_FILENO);
            // Set in the child after the fork, so the limit binds the program alone and the test
            // process can still write. Both the limit and an ignored signal carry over through
            // execv.
            if (fileSizeLimit) {
                std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of killing
                // Soft and hard limit are the same, so an unprivileged program cannot raise it
                // again.
                const rlimit limit{*fileSizeLimit, *fileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        RunResult result;
        // A failed execv shows up as 127 and a signal as -1, so neither can pass for the 0 or 2
        // that the tests expect.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // Read only after waitpid has returned, when the child can add nothing more to the file.
        result.errorText = ReadText(errorFile);
        fs::remove(errorFile);
        return result;
    }

    // The order of directory entries is unspecified, so the result suits checks for no entry or a
    // single one, as the tests here make.
    std::vector<fs::path> FolderContents() const {
        return {fs::directory_iterator(folder_), fs::directory_iterator()};
    }

    // Set by SetUp and removed with all its contents by TearDown, so tests need not delete their
    // own files.
    fs::path folder_;
};

TEST_F(GenerateCommand, SineFileHoldsTheSecondsOfTheToneOnBothChannels) {
    const fs::path out = folder_ / "sine.wav";
    const RunResult result = Run({out.string(), "--rate", "48000", "--seconds", "1", "--tone", "sine,1000"});
    ASSERT_EQ(result.exitCode, 0) << result.errorText;
    // A successful run says nothing on stderr.
    EXPECT_EQ(result.errorText, "");

    const Sound sound = ReadSound(out);
    EXPECT_EQ(sound.rate, 48000);
    EXPECT_EQ(sound.channels, 2);
    EXPECT_EQ(sound.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ASSERT_EQ(sound.left.size(), 48000U);  // 1 s exactly
    EXPECT_EQ(sound.left, sound.right);
    EXPECT_EQ(sound.left[0], 1069);  // 8191.75 x sin(2 pi / 48) = 1069.25
    for (std::size_t i = 0; i < sound.left.size(); ++i) {
        // The phase moves on before each sample is taken, so sample 0 is already one step into the
        // period and i + 1 stands in the formula. At 1000 Hz and 48000 Hz a period is 48 samples,
        // which makes sample 11 the crest.
        const double expected =
            8191.75 * std::sin(2.0 * std::numbers::pi * static_cast<double>(i + 1) / 48.0);
        // Half a step is the most that rounding to the nearest integer can be off; the 1e-6 leaves
        // room for floating-point differences in the sine.
        ASSERT_LE(std::abs(sound.left[i] - expected), 0.5 + 1e-6) << "sample " << i;
    }
}

TEST_F(GenerateCommand, SweepTicksFollowTheSamplesWrittenAndTheFileIsRepeatable) {
    // A looping 100 to 400 Hz sweep in 300 ms steps 1 Hz a tick: after T ticks it plays
    // 100 + T mod 301 Hz. At 44100 Hz a block is 46.44 ms, so after block b it has run
    // floor(b x 2048000 / 44100) ticks and the next block plays at that frequency.
    const fs::path out = folder_ / "sweep.wav";
    const std::vector<std::string> args = {
        out.string(), "--rate", "44100", "--seconds", "1", "--tone", "sine,100,400,300,loop"};
    ASSERT_EQ(Run(args).exitCode, 0);
    const Sound sound = ReadSound(out);
    ASSERT_EQ(sound.left.size(), 44100U);  // 21 blocks and 1092 frames of the 22nd

    // Carried across blocks and never reset, so a change of frequency bends the wave without a
    // jump in it.
    double phase = 0.0;
    for (std::int64_t block = 0; block < 22; ++block) {
        // Integer division drops the unfinished tick. Block 1 starts after 2048000 / 44100 = 46.4,
        // so 46 ticks and 146 Hz; block 7 starts after 325 ticks.
        const std::int64_t ticks = block * kBlock * 1000 / 44100;
        // Both ends of the sweep are played, which makes 301 frequencies: tick 300 gives 400 Hz
        // and tick 301 is back at 100 Hz. The 325 ticks of block 7 leave 24, hence 124 Hz.
        const double frequency = 100.0 + static_cast<double>(ticks % 301);
        const double increment = 2.0 * std::numbers::pi * frequency / 44100.0;
        // The second condition ends the last block early, where the file's one second is over.
        for (std::int64_t i = 0; i < kBlock && block * kBlock + i < 44100; ++i) {
            // Advanced before the sample is compared, as in the generator's output. The fmod keeps
            // the phase within one turn so that it does not lose precision as it grows.
            phase = std::fmod(phase + increment, 2.0 * std::numbers::pi);
            const auto n = static_cast<std::size_t>(block * kBlock + i);
            ASSERT_LE(std::abs(sound.left[n] - 8191.75 * std::sin(phase)), 0.5 + 1e-6)
                << "block " << block << " sample " << i;
        }
    }

    const fs::path again = folder_ / "again.wav";
    // Only the output path differs between the two runs.
    std::vector<std::string> second = args;
    second[0] = again.string();
    ASSERT_EQ(Run(second).exitCode, 0);
    // Compares bytes, not just samples, so a header field that varied from run to run would fail
    // here too.
    EXPECT_EQ(ReadText(out), ReadText(again));
}

TEST_F(GenerateCommand, EightTonesShareTheScaleAndSecondsGiveExactFrames) {
    const fs::path out = folder_ / "eight.wav";
    // 2.048 s x 48000 Hz is 98304 frames, 48 whole blocks, so nothing has to be rounded or cut.
    std::vector<std::string> args = {out.string(), "--rate", "48000", "--seconds", "2.048"};
    for (int k = 0; k < 8; ++k) {
        args.insert(args.end(), {"--tone", "square,1000"});
    }
    ASSERT_EQ(Run(args).exitCode, 0);
    const Sound sound = ReadSound(out);
    EXPECT_EQ(sound.left.size(), static_cast<std::size_t>(48 * kBlock));  // exactly 98304 frames
    EXPECT_EQ(sound.left[0], 14563);                                      // 8 x 32767 / 18 = 14563.1
    // A period is 48 samples, 24 high and 24 low. Sample 30 lies in the low half, where all eight
    // equal tones are negative together.
    EXPECT_EQ(sound.left[30], -14563);

    // Writes over the path of the first run, so the length read next also shows that nothing of
    // the 98304 earlier frames is left.
    ASSERT_EQ(Run({out.string(), "--rate", "8000", "--seconds", "0.0101", "--tone", "triangle,100"}).exitCode,
              0);
    const Sound shortest = ReadSound(out);
    EXPECT_EQ(shortest.left.size(), 81U);  // 80.8 frames, to the nearest
    EXPECT_EQ(shortest.left[40], 16384);   // the triangle's crest, A = 16383.5, rounded to even
    // Lengths that are no whole number of blocks: the nearest frame (a half up), and a block
    // cut at the end is the start of the block the longer file holds there.
    struct Length {
        // Rate and seconds stay text and go to the program as typed, so its own reading of the
        // decimals is part of what is tested.
        const char* rate;
        const char* seconds;
        // Seconds times rate, to the nearest whole frame: 0.5000113 x 44100 = 22050.498 gives
        // 22050 and 0.5000114 x 44100 = 22050.503 gives 22051. The shortest, 0.00001134 s, is
        // 0.5001 of a frame and gives 1.
        std::size_t frames;
    };
    // The reference for the cut files. Its tone sweeps, so samples taken from the wrong block
    // would differ from it.
    const fs::path longer = folder_ / "longer.wav";
    ASSERT_EQ(
        Run({longer.string(), "--rate", "44100", "--seconds", "1", "--tone", "sine,100,900,40"}).exitCode, 0);
    const Sound whole = ReadSound(longer);
    for (const Length& length :
         {Length{"44100", "0.1", 4410}, Length{"44100", "0.00001134", 1}, Length{"44100", "0.5000113", 22050},
          Length{"44100", "0.5000114", 22051}, Length{"44100", "0.99999", 44100}}) {
        SCOPED_TRACE(length.seconds);
        ASSERT_EQ(Run({out.string(), "--rate", length.rate, "--seconds", length.seconds, "--tone",
                       "sine,100,900,40"})
                      .exitCode,
                  0);
        const Sound cut = ReadSound(out);
        ASSERT_EQ(cut.left.size(), length.frames);
        // Compares as many samples as the cut file has, so the reference must be at least as long;
        // the longest case has its full 44100 frames. With 4410 frames the cut falls 314 frames
        // into the third block.
        EXPECT_TRUE(std::equal(cut.left.begin(), cut.left.end(), whole.left.begin())) << "the same samples";
    }
}

TEST_F(GenerateCommand, BadArgumentsGiveOneLineAndNoFile) {
    const std::string out = (folder_ / "bad.wav").string();
    // Everything but the output path; used alone as the case in which the path is left out.
    const std::vector<std::string> rateSecondsTone = {"--rate", "48000",  "--seconds",
                                                      "1",      "--tone", "sine,1000"};
    // The arguments after "--generate" and a piece of text that the error line has to contain,
    // often the refused value itself so that the user can find it.
    struct Case {
        std::vector<std::string> args;
        std::string mentions;
    };
    // One tone more than the eight that the test above shows to be accepted.
    std::vector<std::string> nineTones = {out, "--rate", "48000", "--seconds", "1"};
    for (int k = 0; k < 9; ++k) {
        nineTones.insert(nineTones.end(), {"--tone", "sine,1000"});
    }
    // Several values sit just beyond a limit to pin it down: 24000 Hz at a rate of 48000, a sweep
    // time of 10001, 3600.5 seconds, a level of -82.05. Where the expected text includes the word
    // "not" and the quotes, the message must repeat the value exactly as it was typed.
    const std::vector<Case> cases = {
        {{out, "--rate", "48000", "--seconds", "1", "--tone", "noise,1000"}, "noise"},
        {{out, "--rate", "48000", "--seconds", "1", "--tone", "sine,0"}, "sine,0"},
        {{out, "--rate", "48000", "--seconds", "1", "--tone", "sine,-5"}, "-5"},
        {{out, "--rate", "48000", "--seconds", "1", "--tone", "sine,24000.5"}, "24000.5"},
        {{out, "--rate", "8000", "--seconds", "1", "--tone", "sine,100,4001,100"}, "4001"},
        // Half the rate has no samples of its own, and below 1 Hz is no tone.
        {{out, "--rate", "48000", "--seconds", "1", "--tone", "sine,24000"}, "24000"},
        {{out, "--rate", "8000", "--seconds", "1", "--tone", "sine,100,4000,100"}, "4000"},
        {{out, "--rate", "48000", "--seconds", "1", "--tone", "sine,1e-300"}, "1e-300"},
        {{out, "--rate", "48000", "--seconds", "1", "--tone", "sine,0.5"}, "0.5"},
        // Plain decimal numbers only.
        {{out, "--rate", "48000", "--seconds", "1", "--tone", "sine,0x3e8"}, "0x3e8"},
        {{out, "--rate", "48000", "--seconds", "1", "--tone", "sine, 1000"}, " 1000"},
        {{out, "--rate", "48000", "--seconds", "1", "--tone", "sine,inf"}, "inf"},
        {{out, "--rate", "0xbb80", "--seconds", "1", "--tone", "sine,1000"}, "0xbb80"},
        {{out, "--rate", " 48000", "--seconds", "1", "--tone", "sine,1000"}, "48000"},
        {{out, "--rate", "48000", "--seconds", "1", "--tone", "sine,100,200,0x10"}, "sweep time"},
        {{out, "--rate", "48000", "--seconds", "1", "--tone", "sine,1000x"}, "1000x"},
        {{out, "--rate", "48000", "--seconds", "1", "--tone", "sine,nan"}, "nan"},
        // No exponent, no sign '+', no point without digits on both sides, in every field.
        {{out, "--rate", "48000", "--seconds", "1", "--tone", "sine,1e3"}, "1e3"},
        {{out, "--rate", "48000", "--seconds", "1", "--tone", "sine,+1000"}, "+1000"},
        {{out, "--rate", "48000", "--seconds", "1", "--tone", "sine,.5e3"}, ".5e3"},
        {{out, "--rate", "+48000", "--seconds", "1", "--tone", "sine,1000"}, "+48000"},
        {{out, "--rate", "48000", "--seconds", ".5", "--tone", "sine,1000"}, "not '.5'"},
        {{out, "--rate", "48000", "--seconds", "5.", "--tone", "sine,1000"}, "not '5.'"},
        {{out, "--rate", "48000", "--seconds", "+1", "--tone", "sine,1000"}, "not '+1'"},
        {{out, "--rate", "48000", "--seconds", "1e0", "--tone", "sine,1000"}, "not '1e0'"},
        {{out, "--rate", "48000", "--seconds", "1", "--tone", "sine,100,200,+50"}, "sweep time"},
        {{out, "--rate", "48000", "--seconds", "1", "--tone", "sine,100,200"}, "sine,100,200"},
        {{out, "--rate", "48000", "--seconds", "1", "--tone", "sine,100,200,0"}, "sweep time"},
        {{out, "--rate", "48000", "--seconds", "1", "--tone", "sine,100,200,10001"}, "sweep time"},
        {{out, "--rate", "48000", "--seconds", "1", "--tone", "sine,100,200,5.5"}, "sweep time"},
        {{out, "--rate", "48000", "--seconds", "1", "--tone", "sine,100,200,50,again"}, "again"},
        {nineTones, "9 tones"},
        {{out, "--rate", "44000", "--seconds", "1", "--tone", "sine,1000"}, "44000"},
        {{out, "--rate", "", "--seconds", "1", "--tone", "sine,1000"}, "--rate"},
        {{out, "--rate", "48000", "--seconds", "0", "--tone", "sine,1000"}, "--seconds"},
        {{out, "--rate", "48000", "--seconds", "1s", "--tone", "sine,1000"}, "1s"},
        {{out, "--rate", "48000", "--seconds", "3600.5", "--tone", "sine,1000"}, "3600.5"},
        {{out, "--rate", "48000", "--seconds", "1", "--seconds", "2", "--tone", "sine,1000"},
         "is given twice"},
        {{out, "--rate", "48000", "--tone", "sine,1000"}, "--seconds"},
        {{out, "--rate", "48000", "--seconds", "1"}, "--tone"},
        {{out, "--rate", "48000", "--seconds", "1", "--tone"}, "--tone"},
        {{out, "--volume", "3", "--rate", "48000", "--seconds", "1", "--tone", "sine,1000"}, "--volume"},
        {rateSecondsTone, "the path of the sound file to write"},
        {{(folder_ / "missing" / "x.wav").string(), "--rate", "48000", "--seconds", "1", "--tone", "sine,1"},
         "cannot be written"},
        {{folder_.string(), "--rate", "48000", "--seconds", "1", "--tone", "sine,1000"}, "folder"},
        {{out, "--rate", "48000", "--seconds", "1", "--tone", "sine,1000", "--format", "20"}, "--format"},
        {{out, "--rate", "48000", "--seconds", "1", "--tone", "sine,1000", "--dither", "--dither"},
         "--dither is given twice"},
        {{out, "--rate", "48000", "--seconds", "1", "--tone", "sine,1000", "--format", "24", "--format",
          "24"},
         "is given twice"},
        {{(folder_ / "x.flac").string(), "--rate", "48000", "--seconds", "1", "--tone", "sine,1000",
          "--format", "32f"},
         "FLAC"},
        {{(folder_ / "x.ogg").string(), "--rate", "48000", "--seconds", "1", "--tone", "sine,1000"},
         "ends in .wav or .flac"},
        {{(folder_ / "x").string(), "--rate", "48000", "--seconds", "1", "--tone", "sine,1000"},
         "ends in .wav or .flac"},
        {{(folder_ / "x.wav.mp3").string(), "--rate", "48000", "--seconds", "1", "--tone", "sine,1000"},
         "ends in .wav or .flac"},
        {{out, "--rate", "48000", "--seconds", "0.00001", "--tone", "sine,1000"}, "shorter than one frame"},
        {{out, "--rate", "48000", "--seconds", "1", "--tone", "sine,1000", "--level", "-11.9"},
         "--level needs a level from -82.04 to -12.04 dBFS (the generator's highest level for one sine), not "
         "'-11.9'"},
        {{out, "--rate", "48000", "--seconds", "1", "--tone", "sine,1000", "--level", "-82.05"}, "-82.04"},
        {{out, "--rate", "48000", "--seconds", "1", "--tone", "sine,1000", "--level", "0"}, "-12.04"},
        {{out, "--rate", "48000", "--seconds", "1", "--tone", "sine,1000", "--level", "nan"}, "nan"},
        {{out, "--rate", "48000", "--seconds", "1", "--tone", "sine,1000", "--level"},
         "--level needs a level from -82.04 to -12.04 dBFS (the generator's highest level for one sine);"},
        {{out, "--rate", "48000", "--seconds", "1", "--tone", "sine,1000", "--level", "-20", "--level",
          "-20"},
         "--level is given twice"},
    };
    // The cases share one folder, so a file left by one of them makes the later ones fail as well;
    // the first failure is the one to look at.
    for (const Case& c : cases) {
        const RunResult result = Run(c.args);
        // Joins the arguments into one line that failures print, since the table rows have no
        // names.
        std::ostringstream what;
        for (const std::string& arg : c.args) {
            what << arg << ' ';
        }
        SCOPED_TRACE(what.str());
        // These checks are EXPECTs so that one wrong case does not keep the rest of the table from
        // running.
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.errorText.starts_with("QuillonMeter: ")) << result.errorText;
        // Exactly one line break: no usage text after the message and no second complaint about
        // the same arguments.
        EXPECT_EQ(std::count(result.errorText.begin(), result.errorText.end(), '\n'), 1) << result.errorText;
        EXPECT_NE(result.errorText.find(c.mentions), std::string::npos) << result.errorText;
        // Covers both the output file and any temporary one; the captured stderr lies outside this
        // folder.
        EXPECT_TRUE(FolderContents().empty());
    }
}

// --format 24 and 32f write the tone rounded once at the wider step (a 24-bit WAV or FLAC, a
// float WAV) at the faster rates; 16 stays as it was, and a .flac name makes a FLAC file.
TEST_F(GenerateCommand, WiderFormatsAndFlacHoldTheToneAtTheirOwnStep) {
    const struct {
        const char* name;
        const char* format;
        int container;
        int samples;
        // A 24-bit sample has 256 steps to each 16-bit one. Zero marks the float format, which has
        // no fixed step, and turns off the check that uses it.
        double step;  // in 16-bit units
    } cases[] = {{"t24.wav", "24", SF_FORMAT_WAV, SF_FORMAT_PCM_24, 1.0 / 256.0},
                 {"t24.flac", "24", SF_FORMAT_FLAC, SF_FORMAT_PCM_24, 1.0 / 256.0},
                 {"t16.FLAC", "16", SF_FORMAT_FLAC, SF_FORMAT_PCM_16, 1.0},
                 {"t32f.wav", "32f", SF_FORMAT_WAV, SF_FORMAT_FLOAT, 0.0}};
    // The capital letters in t16.FLAC check that the case of the file extension does not matter.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = folder_ / c.name;
        const RunResult result = Run({out.string(), "--rate", "96000", "--seconds", "0.1", "--tone",
                                      "sine,1000", "--format", c.format});
        ASSERT_EQ(result.exitCode, 0) << result.errorText;
        SF_INFO info{};
        SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.samplerate, 96000);
        // libsndfile packs container and sample type into one number; the masks split them so that
        // a failure shows which of the two is wrong.
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.container);
        EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, c.samples);
        // Sized for two interleaved channels.
        std::vector<double> frames(static_cast<std::size_t>(2 * info.frames));
        // Doubles come back scaled to full scale 1, so multiplying by 32768 below returns them to
        // 16-bit units.
        ASSERT_EQ(sf_readf_double(file, frames.data(), info.frames), info.frames);
        sf_close(file);
        // The generator's sine at its maximum swing, on the format's steps, within one step.
        const double peak = *std::max_element(frames.begin(), frames.end()) * 32768.0;
        // At 96000 Hz the period is 96 samples and one of them falls right on the crest. At 24
        // bits 8191.75 is a whole number of steps, 2097088; at 16 bits it is rounded by 0.25,
        // within the step of 1. The float file has to come within 0.001.
        EXPECT_NEAR(peak, 8191.75, std::max(c.step, 1e-3));
        // Checks the first 1000 frames of both channels. The test on the step also guards the
        // division below against zero.
        for (std::size_t k = 0; k < 2000 && c.step > 0.0; ++k) {
            // Both scale factors are powers of two, so the product is exact in a double and can be
            // compared for equality.
            const double steps = frames[k] * 32768.0 / c.step;
            ASSERT_EQ(steps, std::nearbyint(steps)) << k;
        }
    }
}

TEST_F(GenerateCommand, FailedWriteLeavesTheEarlierFileAndNoPartialOne) {
    const fs::path out = folder_ / "kept.wav";
    // A complete, valid file under the same name, written without a limit, for the failing run to
    // threaten.
    ASSERT_EQ(Run({out.string(), "--rate", "8000", "--seconds", "0.1", "--tone", "sine,440"}).exitCode, 0);
    const std::string earlier = ReadText(out);

    // Ten seconds at 48000 Hz and 4 bytes a frame are 1,920,000 bytes against a limit of 65,536,
    // so the write breaks off part of the way through, well after the file was begun.
    const RunResult result =
        Run({out.string(), "--rate", "48000", "--seconds", "10", "--tone", "sine,440"}, rlim_t{64 * 1024});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.errorText.starts_with("QuillonMeter: ")) << result.errorText;
    // The message has to name the path that was asked for, and, by the next check, not mention a
    // partial file.
    EXPECT_NE(result.errorText.find(out.string()), std::string::npos) << result.errorText;
    EXPECT_EQ(result.errorText.find("partial"), std::string::npos) << result.errorText;
    // The earlier file must be whole to the byte, which rules out writing into it directly.
    EXPECT_EQ(ReadText(out), earlier);
    // The only entry left is the kept file, so no temporary file remains.
    EXPECT_EQ(FolderContents(), std::vector<fs::path>{out});
}

// --level DBFS plays the generator's signal below its highest level: for one sine, a peak of
// 32767 / 4 x 10^((L + 12.04) / 20), its level in dB re a full-scale sine; the highest level
// (-12.04 dBFS, a round -12 within the slack) is the file without --level.
TEST_F(GenerateCommand, LevelScalesTheSignalBelowTheHighest) {
    const fs::path out = folder_ / "level.wav";
    const fs::path highest = folder_ / "highest.wav";
    ASSERT_EQ(Run({highest.string(), "--rate", "48000", "--seconds", "0.5", "--tone", "sine,1000"}).exitCode,
              0);
    ASSERT_EQ(
        Run({out.string(), "--rate", "48000", "--seconds", "0.5", "--tone", "sine,1000", "--level", "-12"})
            .exitCode,
        0);
    EXPECT_EQ(ReadText(out), ReadText(highest)) << "-12 dBFS is the highest level";
    // From a moderate level down to the lowest one accepted; -82.05 is among the refused arguments
    // above.
    for (const double level : {-20.0, -32.04, -82.04}) {
        SCOPED_TRACE(level);
        // to_string writes plain decimals such as -20.000000, never an exponent, which the
        // program's number format requires.
        ASSERT_EQ(Run({out.string(), "--rate", "48000", "--seconds", "0.5", "--tone", "sine,1000", "--level",
                       std::to_string(level)})
                      .exitCode,
                  0);
        const Sound sound = ReadSound(out);
        // Half a second is 24000 frames, or 500 whole periods of 48, which the RMS below depends
        // on.
        ASSERT_EQ(sound.left.size(), 24000U);
        // At -20 dBFS this is a peak of about 3277, at -32.04 about 819.
        const double peak = 32767.0 / 4.0 * std::pow(10.0, (level + 12.041824) / 20.0);
        double sumSquares = 0.0;
        for (std::size_t i = 0; i < sound.left.size(); ++i) {
            const double expected =
                peak * std::sin(2.0 * std::numbers::pi * static_cast<double>(i + 1) / 48.0);
            // The same half step of tolerance as at full level, so the tone must be scaled first
            // and rounded once; rounding before the scaling as well could exceed it.
            ASSERT_LE(std::abs(sound.left[i] - expected), 0.5 + 1e-6) << "sample " << i;
            sumSquares += static_cast<double>(sound.left[i]) * sound.left[i];
        }
        // The level read back: the RMS of whole periods re a full-scale sine's 32768 / sqrt(2)
        // (at -82 dBFS the peak is 2.6 steps and the rounding's own power would count).
        if (level > -40.0) {
            // For -20 dBFS the RMS is about 2317 against 23170 for the full-scale sine, a tenth of
            // it and so -20 dB.
            const double dbfs =
                20.0 * std::log10(std::sqrt(sumSquares / 24000.0) / (32768.0 / std::sqrt(2.0)));
            EXPECT_NEAR(dbfs, level, 0.002);
        }
    }
}

// A WAV file's sizes are 32-bit: data past 4 GiB needs RF64, from the first frame that does
// not fit with the header (under 1 KiB) in 2^32 - 1 bytes.
TEST_F(GenerateCommand, Rf64FromTheFirstFrameAWavFileCannotHold) {
    // The bytes of one frame cover both channels: 2 x 2, 2 x 3 and 2 x 4.
    struct Edge {
        qm::SampleFormat format;
        std::int64_t frameBytes;
    };
    for (const Edge& edge : {Edge{qm::SampleFormat::kInt16, 4}, Edge{qm::SampleFormat::kInt24, 6},
                             Edge{qm::SampleFormat::kFloat32, 8}}) {
        // The division rounds down to the last frame that still fits. For 16 bits it is 4294966271
        // / 4 = 1073741567 frames, and one more passes the limit by a single byte.
        const std::int64_t last = (std::int64_t{0xFFFFFFFF} - 1024) / edge.frameBytes;
        EXPECT_FALSE(qm::app::SoundFileWriter::NeedsRf64(last, edge.format));
        EXPECT_TRUE(qm::app::SoundFileWriter::NeedsRf64(last + 1, edge.format));
    }
    // An hour at 192000 Hz: 2.8 GB of 16-bit samples fit, 5.5 GB of float ones do not; the
    // float file passes at 2796.2 s.
    EXPECT_FALSE(qm::app::SoundFileWriter::NeedsRf64(3600LL * 192000, qm::SampleFormat::kInt16));
    EXPECT_TRUE(qm::app::SoundFileWriter::NeedsRf64(3600LL * 192000, qm::SampleFormat::kFloat32));
    // 2796 s make 4,294,656,000 bytes of float samples, just under the limit, and 2797 s make
    // 4,296,192,000, just over it.
    EXPECT_FALSE(qm::app::SoundFileWriter::NeedsRf64(2796LL * 192000, qm::SampleFormat::kFloat32));
    EXPECT_TRUE(qm::app::SoundFileWriter::NeedsRf64(2797LL * 192000, qm::SampleFormat::kFloat32));
}

}  // namespace
