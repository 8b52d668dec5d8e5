// The live sweep against --generate: the whole program runs headless on the built-in card,
// whose device model is set clean and which records every frame it plays; from the first
// frame of the tone on, the recording equals the file --generate writes for the same tone,
// sample for sample, because both count the sweep's ticks from the samples rendered.

#include <fcntl.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/DeviceGuid.h"
#include "settings/QtSettingsStore.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kRate = 48000;
constexpr std::size_t kComparedFrames = 10 * kRate;  // ten seconds of the tone

// Runs the program with args, its standard output thrown away; returns the exit code.
int RunProgram(const std::vector<std::string>& args, const fs::path& home) {
    std::vector<std::string> all = {QM_PROGRAM_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // A private home and runtime folder (the single-instance lock lives there); the
        // built-in card needs no sound server, so none is reached or started.
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
        if (std::getenv("PULSE_SERVER") == nullptr) {
            ::setenv("PULSE_SERVER", ("unix:" + (home / "no-server").string()).c_str(), 1);
        }
        const int out = ::open("/dev/null", O_WRONLY);
        ::dup2(out, STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Interleaved stereo frames of a 16-bit sound file.
std::vector<std::int16_t> ReadSoundFile(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (file == nullptr) {
        return {};
    }
    EXPECT_EQ(info.channels, 2);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames * info.channels));
    EXPECT_EQ(sf_readf_short(file, samples.data(), info.frames), info.frames);
    sf_close(file);
    return samples;
}

std::vector<std::int16_t> ReadRaw(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::int16_t> samples(bytes.size() / sizeof(std::int16_t));
    std::copy_n(bytes.data(), samples.size() * sizeof(std::int16_t), reinterpret_cast<char*>(samples.data()));
    return samples;
}

class LiveSweep : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qm-live-sweep-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
};

TEST_F(LiveSweep, HeadlessRunPlaysWhatGenerateWritesSampleForSample) {
    // The current signal: a looping 20 Hz to 20000 Hz sine sweep of 5 s at full level, the
    // meter's own output muted, so that the play buffer holds the generator alone; the card
    // clean (0 dB, harmonics and noise at -400 dB, no filters, no clip) and recording.
    const fs::path settings = folder_ / "settings.ini";
    const fs::path recording = folder_ / "played.raw";
    {
        qm::settings::QtSettingsStore store(settings.string());
        store.SaveSetting("SoundCard", "SampleRate", "0");
        store.SaveSetting("SoundCard", "Input", qm::DeviceGuid(qm::kLoopbackInputName));
        store.SaveSetting("SoundCard", "Output", qm::DeviceGuid(qm::kLoopbackOutputName));
        store.SaveSetting("SoundCard", "LoopbackModel", "0,-400,-400,-400,0,0,0");
        store.SaveSetting("SoundCard", "LoopbackRecording", recording.string());
        store.SaveSetting("Signal Generator", "Current Signal Start", " 20");
        store.SaveSetting("Signal Generator", "Current Signal End", " 20000");
        store.SaveSetting("Signal Generator", "Current Signal Sweep Time", " 5000");
        store.SaveSetting("Signal Generator", "Current Signal Sweep", "True");
        store.SaveSetting("Signal Generator", "Current Signal Loop", "True");
        store.SaveSetting("Signal Generator", "Current Signal Type", " 0");
        store.SaveSetting("Signal Generator", "Level", "0");
        store.SaveSetting("Signal Generator", "MuteMeter", " 1");
    }
    // Playback starts seven blocks after capture, and the tone a little after start-up: 13 s
    // leave more than ten seconds of it.
    ASSERT_EQ(RunProgram({"--headless", "13", "--settings", settings.string(), "--start-current"}, folder_),
              0);
    const fs::path generated = folder_ / "generated.wav";
    ASSERT_EQ(RunProgram({"--generate", generated.string(), "--rate", std::to_string(kRate), "--seconds",
                          "10", "--tone", "sine,20,20000,5000,loop"},
                         folder_),
              0);

    const std::vector<std::int16_t> played = ReadRaw(recording);
    const std::vector<std::int16_t> expected = ReadSoundFile(generated);
    ASSERT_GE(expected.size(), 2 * kComparedFrames);
    // Silence until the first block of the tone; its first sample is 8191.75 x sin(2 pi 20 / 48000).
    const auto first = std::find_if(played.begin(), played.end(), [](std::int16_t s) { return s != 0; });
    ASSERT_NE(first, played.end()) << "the card played nothing";
    const auto start = static_cast<std::size_t>(first - played.begin());
    ASSERT_EQ(start % 2, 0U) << "the tone starts on the right channel only";
    ASSERT_GE(played.size() - start, 2 * kComparedFrames)
        << "the card played " << (played.size() - start) / 2 << " frames of the tone";
    EXPECT_EQ(played[start], 21);
    for (std::size_t i = 0; i < 2 * kComparedFrames; ++i) {
        ASSERT_EQ(played[start + i], expected[i])
            << "frame " << i / 2 << " (" << static_cast<double>(i / 2) / kRate << " s into the tone)";
    }
}

}  // namespace
