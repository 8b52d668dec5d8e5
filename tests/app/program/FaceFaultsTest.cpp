// Every command-line face attacked as a careful tester would: paths that are not regular files
// (a folder, a FIFO, a socket, a device node in a private mount namespace), a symbolic link
// planted by another user in a world-writable folder, a folder that cannot be written, a full
// disk (the file-size limit), values that can never work and signals at several moments. Each
// case asserts the exit code, the message, that the target is untouched and that nothing is
// left in the folder that was not there before.

#include <grp.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "../../support/FileFaults.h"
#include "app/program/SingleInstance.h"
#include "common/DeviceGuid.h"

namespace qm::app {
namespace {

using test::FaultFolder;
using test::Identity;
using test::IdentityOf;
using test::ReadFile;
using test::RunOptions;
using test::RunResult;
using test::WriteFile;

// QM_FACE_PROGRAM runs the cases against another build of the program (an older one, to see
// that they find its faults).
const std::string kProgram =
    std::getenv("QM_FACE_PROGRAM") != nullptr ? std::getenv("QM_FACE_PROGRAM") : QM_PROGRAM_PATH;

// What one case sets up: the target inside the folder, made as the case needs.
enum class Target {
    kFolder,
    kFifo,
    kSocket,
    kDevice,
    kForeignLink,  // another user's link in a sticky world-writable folder, to a precious file
    kUnwritable,   // a new file in a folder the (unprivileged) program cannot write
    kOld,          // an older regular file
    kNew,          // nothing there yet
};

struct FaceCase {
    const char* name;
    Target target;
    std::vector<std::string> extraArgs;  // after the face's own arguments
    int exitCode;
    std::string message;         // on standard error; empty: none expected
    bool targetChanges = false;  // the run succeeds and writes the target
    std::optional<rlim_t> fileSizeLimit;
    int signal = 0;
    int signalAfterMs = 0;
};

FaceCase Case(const char* name, Target target, std::vector<std::string> extraArgs, int exitCode,
              std::string message, bool targetChanges = false) {
    FaceCase c{name, target, std::move(extraArgs), exitCode, std::move(message), targetChanges, std::nullopt,
               0,    0};
    return c;
}

// A case whose write meets a full disk: a file-size limit of `bytes`.
FaceCase FullDisk(const char* name, Target target, rlim_t bytes) {
    FaceCase c = Case(name, target, {}, 2, "File too large");
    c.fileSizeLimit = bytes;
    return c;
}

// A case stopped by `signal` `ms` milliseconds after its start.
FaceCase Signalled(int signal, int ms) {
    FaceCase c = Case("signal", Target::kOld, {}, -1, "");
    c.signal = signal;
    c.signalAfterMs = ms;
    return c;
}

std::string Describe(const RunResult& run) {
    return "exit " + std::to_string(run.exitCode) + " signal " + std::to_string(run.termSignal) +
           "\nstderr: " + run.err;
}

class FaceFaultsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        device_ = folder_.MakePrivateMount();
        home_ = folder_ / "home";
        ::mkdir(home_.c_str(), 0777);
        ::mkdir((folder_ / "runtime").c_str(), 0700);
        work_ = folder_ / "work";
        ::mkdir(work_.c_str(), 0777);
        ::chmod(folder_.path().c_str(), 0777);
    }

    // The environment of every run: a home, configuration and runtime folder of the test's own
    // and no sound server (the built-in card is chosen in the settings).
    RunOptions Options() const {
        RunOptions options;
        options.env = {"HOME=" + home_, "XDG_CONFIG_HOME=" + home_ + "/config",
                       "XDG_RUNTIME_DIR=" + folder_ / "runtime",
                       "PULSE_SERVER=unix:" + folder_ / "no-server"};
        options.workingDir = work_;
        return options;
    }

    // Makes the case's target in the work folder; returns its path. `precious` is what a link
    // points at, outside the work folder.
    std::string MakeTarget(Target target, const std::string& name, RunOptions& options) {
        const std::string path = work_ + "/" + name;
        switch (target) {
            case Target::kFolder:
                EXPECT_EQ(::mkdir(path.c_str(), 0755), 0);
                break;
            case Target::kFifo:
                EXPECT_TRUE(test::MakeFifo(path));
                break;
            case Target::kSocket:
                EXPECT_TRUE(test::MakeSocket(path));
                break;
            case Target::kDevice:
                EXPECT_TRUE(test::MakeDeviceNode(path));
                break;
            case Target::kForeignLink:
                WriteFile(precious(), "precious");
                ::chmod(precious().c_str(), 0666);
                EXPECT_EQ(::chmod(work_.c_str(), 01777), 0);
                EXPECT_EQ(::symlink(precious().c_str(), path.c_str()), 0);
                EXPECT_EQ(::lchown(path.c_str(), test::kNobody, test::kNobody), 0);
                break;
            case Target::kUnwritable:
                EXPECT_EQ(::chmod(work_.c_str(), 0555), 0);
                AsNobody(options);
                break;
            case Target::kOld:
                WriteFile(path, "old contents");
                break;
            case Target::kNew:
                break;
        }
        return path;
    }

    std::string precious() const { return folder_ / "precious"; }

    // Runs the program as an unprivileged user when the test is root, so that permissions
    // bind it; that user gets a runtime folder of its own.
    void AsNobody(RunOptions& options) const {
        if (::geteuid() != 0) {
            return;
        }
        options.user = test::kNobody;
        const std::string runtime = folder_ / "runtime-nobody";
        ::mkdir(runtime.c_str(), 0700);
        EXPECT_EQ(::chown(runtime.c_str(), test::kNobody, test::kNobody), 0);
        std::erase_if(options.env, [](const std::string& e) { return e.starts_with("XDG_RUNTIME_DIR="); });
        options.env.push_back("XDG_RUNTIME_DIR=" + runtime);
    }

    bool Skipped(Target target) const {
        return (target == Target::kDevice && !device_) ||
               ((target == Target::kForeignLink || target == Target::kUnwritable) && ::geteuid() != 0) ||
               (target == Target::kUnwritable && !NobodyCanRunTheProgram());
    }

    // The unprivileged user can start the program only where every folder above it lets
    // others pass (a tree checked out under a private folder does not).
    static bool NobodyCanRunTheProgram() {
        static const bool can = [] {
            const pid_t pid = ::fork();
            if (pid == 0) {
                const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(test::kNobody) == 0 &&
                                     ::setuid(test::kNobody) == 0;
                ::_exit(dropped && ::access(kProgram.c_str(), X_OK) == 0 ? 0 : 1);
            }
            int status = 0;
            return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
                   WEXITSTATUS(status) == 0;
        }();
        if (!can) {
            std::printf(
                "the unwritable-folder cases are skipped: the program cannot be run as nobody here\n");
        }
        return can;
    }

    // Runs the face over every case: `args` builds the arguments for the target's path.
    void RunCases(const std::vector<FaceCase>& cases,
                  const std::function<std::vector<std::string>(const std::string& target)>& args,
                  const std::string& targetName) {
        int skipped = 0;
        for (const FaceCase& c : cases) {
            SCOPED_TRACE(c.name);
            if (Skipped(c.target)) {
                ++skipped;
                continue;
            }
            RunOptions options = Options();
            options.fileSizeLimit = c.fileSizeLimit;
            options.signal = c.signal;
            options.signalAfterMs = c.signalAfterMs;
            const std::string target = MakeTarget(c.target, targetName, options);
            const Identity before = IdentityOf(target);
            const std::optional<std::string> contents = ReadFile(target);
            const std::set<std::string> names = FaultFolder::NamesIn(work_);

            std::vector<std::string> all = args(target);
            all.insert(all.end(), c.extraArgs.begin(), c.extraArgs.end());
            const auto start = std::chrono::steady_clock::now();
            const RunResult run = test::RunProgram(kProgram, all, options);
            std::printf("%-32s %6lld ms\n", c.name,
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   std::chrono::steady_clock::now() - start)
                                                   .count()));

            if (c.signal != 0 && c.signal != SIGTERM && c.signal != SIGINT) {
                EXPECT_EQ(run.termSignal, c.signal) << Describe(run);
            } else if (c.signal != 0) {
                // Ended by the signal itself, or by the program's own shutdown it started.
                EXPECT_TRUE(run.termSignal == c.signal || run.exitCode == c.exitCode) << Describe(run);
            } else {
                EXPECT_EQ(run.termSignal, 0) << Describe(run);
                EXPECT_EQ(run.exitCode, c.exitCode) << Describe(run);
            }
            if (!c.message.empty()) {
                std::string message = c.message;
                if (const std::size_t at = message.find("{target}"); at != std::string::npos) {
                    message.replace(at, 8, target);
                }
                EXPECT_NE(run.err.find(message), std::string::npos) << message << "\n" << Describe(run);
                EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
            }
            std::set<std::string> expected = names;
            if (c.targetChanges) {
                expected.insert(targetName);
                EXPECT_TRUE(ReadFile(target) != contents) << "the target was written";
            } else {
                EXPECT_EQ(IdentityOf(target), before) << "the target is untouched";
                EXPECT_TRUE(ReadFile(target) == contents) << "the target's contents are untouched";
            }
            EXPECT_EQ(FaultFolder::NamesIn(work_), expected) << "no stray file";
            if (c.target == Target::kForeignLink) {
                EXPECT_EQ(ReadFile(precious()), "precious");
            }
            Clean();
        }
        if (skipped > 0) {
            std::printf("%d cases need root or a private mount namespace and did not run\n", skipped);
        }
    }

    // Empties the work folder for the next case.
    void Clean() {
        ::chmod(work_.c_str(), 0777);
        for (const std::string& name : FaultFolder::NamesIn(work_)) {
            const std::string path = work_ + "/" + name;
            if (::rmdir(path.c_str()) != 0) {
                ::unlink(path.c_str());
            }
        }
        ::unlink(precious().c_str());
    }

    // A sound file of `seconds` of a 1000 Hz sine, made by the program's --generate.
    std::string Tone(const std::string& name, const std::string& seconds) {
        const std::string path = folder_ / name;
        const RunResult made = test::RunProgram(
            kProgram, {"--generate", path, "--rate", "48000", "--seconds", seconds, "--tone", "sine,1000"});
        EXPECT_EQ(made.exitCode, 0) << made.err;
        ::chmod(path.c_str(), 0644);
        return path;
    }

    // Settings that choose the built-in card.
    std::string Settings(const std::string& name, const std::string& input = DeviceGuid(kLoopbackInputName)) {
        const std::string path = folder_ / name;
        WriteFile(path, "[SoundCard]\nSampleRate=0\nInput=" + input +
                            "\nOutput=" + DeviceGuid(kLoopbackOutputName) + "\n");
        ::chmod(path.c_str(), 0666);
        return path;
    }

    // A sound file written by libsndfile (so that a FLAC header counts its frames): `frames`
    // of a 1000 Hz sine at 48000 Hz, or silence with `amplitude` 0.
    std::string SoundFile(const std::string& name, int format, sf_count_t frames, double amplitude = 8000.0) {
        const std::string path = folder_ / name;
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = format;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
        std::vector<short> samples(static_cast<std::size_t>(2 * frames));
        for (sf_count_t k = 0; k < frames; ++k) {
            const auto s = static_cast<short>(std::lround(
                amplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(k) / 48000.0)));
            samples[static_cast<std::size_t>(2 * k)] = s;
            samples[static_cast<std::size_t>(2 * k + 1)] = s;
        }
        EXPECT_EQ(sf_writef_short(file, samples.data(), frames), frames);
        sf_close(file);
        ::chmod(path.c_str(), 0644);
        return path;
    }

    // The first `bytes` of `path`, as a new file `name`.
    std::string CutCopy(const std::string& path, const std::string& name, std::size_t bytes) {
        const std::string copy = folder_ / name;
        WriteFile(copy, ReadFile(path).value_or("").substr(0, bytes));
        ::chmod(copy.c_str(), 0644);
        return copy;
    }

    FaultFolder folder_;
    bool device_ = false;
    std::string home_;
    std::string work_;
};

// The cases every face that writes a file shares. In the messages "{reason}" stands for the
// reason and "{target}" for the path the user gave; `unwritable` is the message of a folder
// that cannot be written.
std::vector<FaceCase> PathCases(const std::string& refused, const std::string& unwritable) {
    const auto text = [&refused](const std::string& reason) {
        std::string message = refused;
        message.replace(message.find("{reason}"), 8, reason);
        return message;
    };
    return {
        Case("folder", Target::kFolder, {}, 2, text("is a folder, not a file")),
        Case("fifo", Target::kFifo, {}, 2, text("is a FIFO, not a regular file")),
        Case("socket", Target::kSocket, {}, 2, text("is a socket, not a regular file")),
        Case("device", Target::kDevice, {}, 2, text("is a device, not a regular file")),
        Case("another user's link", Target::kForeignLink, {}, 2, text("is a symbolic link of another user")),
        Case("unwritable folder", Target::kUnwritable, {}, 2, unwritable),
    };
}

TEST_F(FaceFaultsTest, Generate) {
    std::vector<FaceCase> cases =
        PathCases("\"{target}\" {reason}", "\"{target}\": cannot be written: Permission denied");
    cases.push_back(FullDisk("full disk keeps the old file", Target::kOld, 256 * 1024));
    cases.push_back(FullDisk("full disk, new file", Target::kNew, 256 * 1024));
    // An hour of signal (at most 0.7 GB): the signals land at the start and while the file is
    // being written.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        for (int ms : {0, 30, 100}) {
            cases.push_back(Signalled(sig, ms));
            cases.back().extraArgs = {"--seconds", "3600"};
        }
    }
    cases.push_back(Case("replaces the old file", Target::kOld, {"--seconds", "0.1"}, 0, "", true));
    for (FaceCase& c : cases) {
        if (c.extraArgs.empty()) {
            c.extraArgs = {"--seconds", "10"};
        }
    }
    RunCases(
        cases,
        [](const std::string& target) {
            return std::vector<std::string>{"--generate", target, "--rate", "48000", "--tone", "sine,1000"};
        },
        "out.wav");
}

TEST_F(FaceFaultsTest, Analyze) {
    const std::string tone = Tone("tone.wav", "20");
    std::vector<FaceCase> cases =
        PathCases("{target}: cannot be written: {reason}", "{target}: cannot be written: Permission denied");
    cases.push_back(FullDisk("full disk keeps the old file", Target::kOld, 256 * 1024));
    cases.push_back(Case("replaces the old file", Target::kOld, {}, 0, "", true));
    for (const char* frequency : {"-1", "0", "0.5", "1e308", "1e400", "0x3e8", "1000x", " 1000", "24001",
                                  "nan", "", "1,000", "1e3", "+1000", ".5", "1000."}) {
        cases.push_back(Case("frequency", Target::kNew, {"--frequency", frequency}, 2, "--frequency"));
    }
    cases.push_back(Case("frequency twice", Target::kNew, {"--frequency", "1000", "--frequency", "1000"}, 2,
                         "--frequency is given twice"));
    cases.push_back(
        Case("output twice", Target::kNew, {"--output", "other.wav"}, 2, "--output is given twice"));
    // Flags too are given once: the same rule for every option.
    cases.push_back(Case("auto twice", Target::kNew, {"--auto", "--auto"}, 2, "--auto is given twice"));
    cases.push_back(Case("every block twice", Target::kNew, {"--every-block", "--every-block"}, 2,
                         "--every-block is given twice"));
    // The limits are accepted; the 1000 Hz tone gives no reading at either, which is said.
    cases.push_back(
        Case("highest frequency", Target::kNew, {"--frequency", "24000"}, 1, "no tone to lock onto"));
    cases.push_back(Case("lowest frequency", Target::kNew, {"--frequency", "1"}, 1, "no tone to lock onto"));
    RunCases(
        cases,
        [&tone](const std::string& target) {
            return std::vector<std::string>{"--analyze", tone, "--output", target};
        },
        "out.wav");
}

// Files that give no reading: cut short (the header counts more frames than there are),
// shorter than one reading, digital silence, malformed. Nothing is written; the message
// says what is missing.
TEST_F(FaceFaultsTest, AnalyzeOfFilesWithoutAReading) {
    const std::string flac = SoundFile("whole.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 240000);
    const std::string wav = SoundFile("whole.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 240000);
    const std::string rf64 = SoundFile("whole.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 240000);
    const std::string w64 = SoundFile("whole.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 240000);
    constexpr std::uint64_t kHuge = std::uint64_t{1} << 40;
    // A copy whose header's 64-bit size fields (at the offsets given) state other sizes: the
    // RF64 file's "ds64" chunk (the RIFF size, the data size, the frames), the W64 file's
    // RIFF size and its data chunk's size (header included).
    const auto Promising = [this](const std::string& path, const std::string& name,
                                  std::vector<std::pair<std::size_t, std::uint64_t>> fields) {
        std::string bytes = ReadFile(path).value_or("");
        for (const auto& [offset, value] : fields) {
            for (std::size_t k = 0; k < 8; ++k) {
                bytes[offset + k] = static_cast<char>(value >> (8 * k) & 0xFF);
            }
        }
        WriteFile(folder_ / name, bytes);
        return folder_ / name;
    };
    EXPECT_EQ(ReadFile(w64).value_or("").substr(80, 4), "data") << "the W64 data chunk's place";
    std::string ogg = ReadFile(SoundFile("whole.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 96000)).value_or("");
    ASSERT_GT(ogg.size(), 3000U);
    for (std::size_t i = 400; i < 3000; i += 3) {
        ogg[i] = static_cast<char>(ogg[i] ^ 0x5A);
    }
    WriteFile(folder_ / "malformed.ogg", ogg);
    struct NoReadingCase {
        const char* name;
        std::string file;
        int exitCode;
        std::string message;
    };
    const std::string cycle = "are fewer than the 36864 of the first reading (18 blocks of 2048)";
    const std::vector<NoReadingCase> cases = {
        {"FLAC cut to 1000 bytes", CutCopy(flac, "cut1000.flac", 1000), 2, "ends after 0 of 240000 frames"},
        {"FLAC cut to 30000 bytes", CutCopy(flac, "cut30000.flac", 30000), 2, " of 240000 frames"},
        {"WAV cut to 200000 bytes", CutCopy(wav, "cut.wav", 200000), 2, "ends after 49989 of 240000 frames"},
        {"RF64 cut to 200000 bytes", CutCopy(rf64, "cut.rf64", 200000), 2,
         "ends after 49974 of 240000 frames"},
        {"W64 cut to 200000 bytes", CutCopy(w64, "cut.w64", 200000), 2, "ends after 49974 of 240000 frames"},
        {"RF64 promising 2^40 frames",
         Promising(rf64, "huge.rf64", {{20, 4 * kHuge + 100}, {28, 4 * kHuge}, {36, kHuge}}), 2,
         "ends after 240000 of 1099511627776 frames"},
        {"W64 promising 2^40 frames",
         Promising(w64, "huge.w64", {{16, 4 * kHuge + 104}, {96, 4 * kHuge + 24}}), 2,
         "ends after 240000 of 1099511627776 frames"},
        {"one block", SoundFile("one-block.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2048), 1,
         "its 2048 frames " + cycle},
        {"one frame short of a reading", SoundFile("short.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 36863), 1,
         "its 36863 frames " + cycle},
        {"digital silence", SoundFile("silence.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 96000, 0.0), 1,
         "digital silence, there is no tone to measure"},
        {"malformed Ogg", folder_ / "malformed.ogg", 2, "not a sound file that can be read"},
    };
    for (const NoReadingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::set<std::string> names = FaultFolder::NamesIn(work_);
        const RunResult run = test::RunProgram(
            kProgram, {"--analyze", c.file, "--output", work_ + "/out.wav", "--spectrum", work_ + "/out.csv"},
            Options());
        EXPECT_EQ(run.termSignal, 0) << Describe(run);
        EXPECT_EQ(run.exitCode, c.exitCode) << Describe(run);
        EXPECT_NE(run.err.find(c.file + ": "), std::string::npos) << Describe(run);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.message << "\n" << Describe(run);
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
        EXPECT_EQ(FaultFolder::NamesIn(work_), names) << "nothing written";
        EXPECT_EQ(run.out, "") << "no reading of a file refused part-way";
    }
    // A WAV file whose sizes are 0xFFFFFFFF, as a writer to a pipe leaves them, promises
    // nothing: its frames are read to the end.
    std::string stream = ReadFile(wav).value_or("");
    ASSERT_EQ(stream.substr(36, 4), "data");
    for (const std::size_t at : {std::size_t{4}, std::size_t{40}}) {
        stream.replace(at, 4, "\xff\xff\xff\xff");
    }
    WriteFile(folder_ / "stream.wav", stream);
    const RunResult streamed = test::RunProgram(kProgram, {"--analyze", folder_ / "stream.wav"}, Options());
    EXPECT_EQ(streamed.exitCode, 0) << Describe(streamed);
    EXPECT_EQ(std::count(streamed.out.begin(), streamed.out.end(), '\n'), 6);
    // The whole files give their readings; through a pipe, a file cut short is refused too.
    for (const std::string& file : {wav, rf64, w64}) {
        SCOPED_TRACE(file);
        const RunResult run = test::RunProgram(kProgram, {"--analyze", file}, Options());
        EXPECT_EQ(run.exitCode, 0) << Describe(run);
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 6) << "blocks 18 to 113";
        const RunResult piped = test::RunProgram(
            "/bin/sh", {"-c", "exec \"$0\" --analyze /dev/stdin < \"$1\"", kProgram, folder_ / "cut.wav"},
            Options());
        EXPECT_EQ(piped.exitCode, 2) << Describe(piped);
        EXPECT_NE(piped.err.find("/dev/stdin: ends after"), std::string::npos) << Describe(piped);
        EXPECT_EQ(piped.out, "");
    }
    // The whole file gives its readings.
    const RunResult whole = test::RunProgram(kProgram, {"--analyze", flac}, Options());
    EXPECT_EQ(whole.exitCode, 0) << Describe(whole);
    EXPECT_NE(whole.out.find("{\"block\""), std::string::npos);
}

TEST_F(FaceFaultsTest, AnalyzeOfALongFileStoppedBySignals) {
    const std::string tone = Tone("long.wav", "300");
    std::vector<FaceCase> cases;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        for (int ms : {0, 10, 60, 200}) {
            cases.push_back(Signalled(sig, ms));
        }
    }
    RunCases(
        cases,
        [&tone](const std::string& target) {
            return std::vector<std::string>{"--analyze", tone, "--output", target};
        },
        "out.wav");
}

TEST_F(FaceFaultsTest, SoundReport) {
    std::vector<FaceCase> cases = PathCases("the sound report {target} cannot be written: {reason}",
                                            "the sound report {target} cannot be written: Permission denied");
    cases.push_back(Case("replaces the old file", Target::kOld, {}, 0, "", true));
    cases.push_back(Case("new file", Target::kNew, {}, 0, "", true));
    RunCases(
        cases,
        [](const std::string& target) {
            return std::vector<std::string>{"--sound-report", target};
        },
        "report.txt");
}

TEST_F(FaceFaultsTest, HeadlessSettings) {
    std::vector<FaceCase> cases = PathCases("the settings file {target} {reason}", "");
    cases.pop_back();  // a folder that cannot be written: the run goes on, its settings unsaved
    RunCases(
        cases,
        [](const std::string& target) {
            return std::vector<std::string>{"--headless", "1", "--settings", target};
        },
        "settings.ini");
}

TEST_F(FaceFaultsTest, HeadlessScreenshot) {
    const std::string settings = Settings("settings.ini");
    std::vector<FaceCase> cases = PathCases("the screenshot {target} cannot be written: {reason}",
                                            "the screenshot {target} cannot be written: Permission denied");
    cases.push_back(Case("replaces the old file", Target::kOld, {}, 0, "", true));
    RunCases(
        cases,
        [&settings](const std::string& target) {
            return std::vector<std::string>{"--headless",   "1",   "--settings", settings,
                                            "--screenshot", target};
        },
        "shot.png");
}

// Runs of the headless face that end early or cannot run, and where their files go.
TEST_F(FaceFaultsTest, HeadlessRuns) {
    struct RunCase {
        const char* name;
        std::function<RunOptions(RunOptions)> options;
        std::vector<std::string> args;
        int exitCode;
        std::string has;     // on standard error
        std::string hasNot;  // not on standard error
    };
    const std::string settings = Settings("settings.ini");
    const std::string missingDevice = Settings("missing-device.ini", DeviceGuid("no-such-capture-device"));
    const std::string bom = folder_ / "bom.ini";
    WriteFile(bom, "\xEF\xBB\xBF" + *ReadFile(settings));
    const std::string unreadable = Settings("unreadable.ini");
    ::chmod(unreadable.c_str(), 0);
    const auto same = [](RunOptions o) { return o; };
    const std::vector<RunCase> cases = {
        {"missing stored device",
         same,
         {"--headless", "5", "--settings", missingDevice},
         1,
         "Fatal Sound Card Error",
         "Only one instance"},
        {"byte-order mark", same, {"--headless", "1", "--settings", bom}, 0, "", "cannot be written"},
        {"unreadable settings",
         [this](RunOptions o) {
             AsNobody(o);
             return o;
         },
         {"--headless", "1", "--settings", unreadable},
         0,
         "cannot be read",
         "damaged"},
        {"relative XDG_CONFIG_HOME",
         [](RunOptions o) {
             o.env[1] = "XDG_CONFIG_HOME=relative";
             return o;
         },
         {"--headless", "1"},
         0,
         "",
         ""},
        {"window face without a display",
         [](RunOptions o) {
             o.unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
             return o;
         },
         {"--settings", settings},
         2,
         "no display was found",
         ""},
        {"window face with an unreachable display",
         [](RunOptions o) {
             o.unset = {"WAYLAND_DISPLAY"};
             o.env.push_back("DISPLAY=:97");
             o.env.push_back("QT_QPA_PLATFORM=xcb");
             return o;
         },
         {"--settings", settings},
         2,
         "--headless",
         ""},
        {"window face, settings path is a folder",
         [](RunOptions o) {
             o.env.push_back("QT_QPA_PLATFORM=offscreen");
             return o;
         },
         {"--settings", work_},
         2,
         "is a folder, not a file",
         ""},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::set<std::string> names = FaultFolder::NamesIn(work_);
        const std::optional<std::string> unreadableBefore = [&] {
            ::chmod(unreadable.c_str(), 0600);
            auto bytes = ReadFile(unreadable);
            ::chmod(unreadable.c_str(), 0);
            return bytes;
        }();
        const RunOptions options = c.options(Options());
        if (options.user && !NobodyCanRunTheProgram()) {
            continue;
        }
        const RunResult run = test::RunProgram(kProgram, c.args, options);
        EXPECT_EQ(run.termSignal, 0) << Describe(run);
        EXPECT_EQ(run.exitCode, c.exitCode) << Describe(run);
        if (!c.has.empty()) {
            EXPECT_NE(run.err.find(c.has), std::string::npos) << Describe(run);
        }
        if (!c.hasNot.empty()) {
            EXPECT_EQ(run.err.find(c.hasNot), std::string::npos) << Describe(run);
        }
        EXPECT_EQ(FaultFolder::NamesIn(work_), names) << "nothing made in the working folder";
        ::chmod(unreadable.c_str(), 0600);
        EXPECT_EQ(ReadFile(unreadable), unreadableBefore);
        ::chmod(unreadable.c_str(), 0);
    }
    std::set<std::string> expected = {
        "bom.ini", "home", "missing-device.ini", "runtime", "settings.ini", "unreadable.ini", "work"};
    if (::geteuid() == 0) {
        expected.insert("runtime-nobody");
    }
    EXPECT_EQ(FaultFolder::NamesIn(folder_.path()), expected) << "no .damaged file, nothing renamed";
    // The fatal error's log is where its message says: without a desktop folder in the home
    // folder, and no desktop folder made for it.
    EXPECT_TRUE(ReadFile(home_ + "/Tarvi Error.txt"));
    EXPECT_FALSE(std::filesystem::exists(home_ + "/Desktop"));
    // The relative configuration folder was ignored: the settings went below the home.
    EXPECT_TRUE(ReadFile(home_ + "/.config/Tarvi Digital Quillon Meter.ini"));
}

// Results that cannot reach standard output (a full device) fail the run with a message.
TEST_F(FaceFaultsTest, StandardOutputOnAFullDevice) {
    const std::string settings = Settings("settings.ini");
    const std::vector<std::vector<std::string>> faces = {
        {"--version"},
        {"--check-path", "--settings", settings},
        {"--headless", "1", "--settings", settings},
        {"--generate", work_ + "/tone.wav", "--rate", "48000", "--seconds", "0.1", "--tone", "sine,1000"},
        {"--analyze", Tone("tone.wav", "1"), "--output", work_ + "/out.wav", "--spectrum",
         work_ + "/out.csv"},
    };
    for (const std::vector<std::string>& args : faces) {
        SCOPED_TRACE(args.front());
        RunOptions options = Options();
        options.stdoutPath = "/dev/full";
        const RunResult run = test::RunProgram(kProgram, args, options);
        EXPECT_EQ(run.termSignal, 0) << Describe(run);
        EXPECT_EQ(run.exitCode, 2) << Describe(run);
        EXPECT_NE(run.err.find("cannot be written to standard output"), std::string::npos) << Describe(run);
    }
    EXPECT_TRUE(FaultFolder::NamesIn(work_).empty()) << "no file from a face that failed";
}

// A headless run with files to write at its end, stopped by a signal before it: the files are
// not there, and the exit code says so.
TEST_F(FaceFaultsTest, HeadlessRunWithFilesStoppedBySignal) {
    const std::string settings = Settings("settings.ini");
    for (const char* option : {"--print-pdf", "--spectrum-screenshot", "--screenshot"}) {
        SCOPED_TRACE(option);
        const std::string target = work_ + (std::string(option) == "--print-pdf" ? "/file.pdf" : "/file.png");
        RunOptions options = Options();
        options.signal = SIGTERM;
        options.signalWhenStdoutHas = "{\"block\"";
        const RunResult run =
            test::RunProgram(kProgram, {"--headless", "30", "--settings", settings, option, target}, options);
        EXPECT_TRUE(run.signalSent);
        EXPECT_EQ(run.termSignal, 0) << Describe(run);
        EXPECT_EQ(run.exitCode, 1) << Describe(run);
        EXPECT_NE(run.err.find("stopped before its end"), std::string::npos) << Describe(run);
        EXPECT_FALSE(ReadFile(target)) << "no file";
        EXPECT_TRUE(FaultFolder::NamesIn(work_).empty());
    }
}

// An output in a folder that is missing or cannot be written is refused before anything is
// measured: no point of a sweep, no line of a headless run.
TEST_F(FaceFaultsTest, OutputsThatCannotBeWrittenAreRefusedFirst) {
    const std::string settings = Settings("settings.ini");
    const std::vector<std::pair<std::string, std::vector<std::string>>> faces = {
        {"the CSV file", {"--sweep-frequency", "{out}", "--settings", settings}},
        {"the CSV file", {"--sweep-level", "{out}", "--settings", settings}},
        {"cannot write the report", {"--headless", "5", "--settings", settings, "--print-pdf", "{out}"}},
        {"the screenshot", {"--headless", "5", "--settings", settings, "--screenshot", "{out}"}},
        {"the screenshot", {"--headless", "5", "--settings", settings, "--spectrum-screenshot", "{out}"}},
    };
    for (const bool readOnly : {false, true}) {
        if (readOnly && (::geteuid() != 0 || !NobodyCanRunTheProgram())) {
            continue;  // root writes any folder; the program runs as nobody for this case
        }
        for (const auto& [message, face] : faces) {
            SCOPED_TRACE(face.front() + (readOnly ? " read-only folder" : " missing folder"));
            RunOptions options = Options();
            std::string out = work_ + "/missing/out.png";
            if (readOnly) {
                out = work_ + "/out.png";
                ::chmod(work_.c_str(), 0555);
                AsNobody(options);
            }
            std::vector<std::string> args = face;
            std::replace(args.begin(), args.end(), std::string("{out}"), out);
            const RunResult run = test::RunProgram(kProgram, args, options);
            ::chmod(work_.c_str(), 0777);
            EXPECT_EQ(run.exitCode, 2) << Describe(run);
            EXPECT_NE(run.err.find(message), std::string::npos) << Describe(run);
            EXPECT_NE(run.err.find(readOnly ? "Permission denied" : "No such file or directory"),
                      std::string::npos)
                << Describe(run);
            EXPECT_EQ(run.err.find("point 1"), std::string::npos) << "nothing measured: " << run.err;
            EXPECT_EQ(run.out.find("{\"block\""), std::string::npos) << "nothing measured: " << run.out;
            EXPECT_TRUE(FaultFolder::NamesIn(work_).empty());
        }
    }
}

// A sweep through a path that gives nothing measurable back (an overflowing gain, a clip at
// minus infinity) says so and fails, instead of printing "nan dBFS" points and a CSV of blanks.
TEST_F(FaceFaultsTest, SweepWithoutASignalComingBack) {
    const std::string settings = Settings("settings.ini");
    WriteFile(settings, *ReadFile(settings) + "LoopbackModel=\"1e308,-400,-400,-400,0,0,-1e308\"\n");
    const RunResult run = test::RunProgram(kProgram,
                                           {"--sweep-level", work_ + "/out.csv", "--from", "-18", "--to",
                                            "-15", "--step", "3", "--settings", settings},
                                           Options());
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    EXPECT_NE(run.err.find("no signal comes back from the input device"), std::string::npos) << Describe(run);
    EXPECT_EQ(run.err.find("nan"), std::string::npos) << Describe(run);
    EXPECT_TRUE(FaultFolder::NamesIn(work_).empty()) << "no CSV";
}

// The settings file is written once per change, not once per value: a first start writes its
// defaults, the spectrum window's state and its shutdown, one write each; a run that changes
// nothing does not write it at all. The window's stored place
// stays where it was, also when the spectrum window was open for a screenshot.
TEST_F(FaceFaultsTest, SettingsWrittenOncePerRunAndThePlaceKept) {
    const std::string settings = Settings("settings.ini");
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, folder_.path().c_str(), IN_CREATE | IN_MOVED_TO), 0);
    // The times the settings file was put in place since the last call.
    const auto writes = [watch] {
        int count = 0;
        alignas(inotify_event) char buffer[65536];
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0 && std::string(event->name) == "settings.ini") {
                    ++count;
                }
                at += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    };
    const auto place = [&settings] {
        const std::string text = ReadFile(settings).value_or("");
        const auto value = [&text](const std::string& key) {
            const std::size_t at = text.find(key + "=");
            return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
        };
        return value("frmMain%20Left") + " " + value("frmMain%20Top");
    };
    const std::vector<std::string> run = {
        "--headless", "0.5", "--settings", settings, "--spectrum-screenshot", work_ + "/spectrum.png"};
    ASSERT_EQ(test::RunProgram(kProgram, run, Options()).exitCode, 0);
    // A first start: its defaults, the spectrum window's state as it closes after its
    // picture, and the shutdown.
    EXPECT_LE(writes(), 3);
    const std::string first = place();
    EXPECT_NE(first.find("frmMain%20Left="), std::string::npos) << first;
    for (int n = 0; n < 3; ++n) {
        const RunResult again = test::RunProgram(kProgram, run, Options());
        EXPECT_EQ(again.exitCode, 0) << Describe(again);
        EXPECT_LE(writes(), 1) << "run " << n;
        EXPECT_EQ(place(), first) << "run " << n;
    }
    ::close(watch);
}

// --settings names a file as every other face does: a link is followed to its target (a
// damaged target is moved aside, the link stays); a path in a missing folder is refused.
TEST_F(FaceFaultsTest, SettingsPathsAsTheUserNamedThem) {
    const std::string target = Settings("target.ini");
    WriteFile(folder_ / "damaged.ini", std::string("\x7f"
                                                   "ELF not settings\0\1",
                                                   20));
    const std::string link = work_ + "/link.ini";
    const std::string damagedLink = work_ + "/damaged-link.ini";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(::symlink((folder_ / "damaged.ini").c_str(), damagedLink.c_str()), 0);
    RunResult run = test::RunProgram(kProgram, {"--headless", "0.5", "--settings", link}, Options());
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_NE(ReadFile(target).value_or("").find("frmMain"), std::string::npos) << "written through the link";

    run = test::RunProgram(kProgram, {"--headless", "0.5", "--settings", damagedLink}, Options());
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_TRUE(std::filesystem::is_symlink(damagedLink)) << "the link is kept";
    EXPECT_TRUE(ReadFile(folder_ / "damaged.ini.damaged")) << "its target moved aside";
    EXPECT_FALSE(ReadFile(damagedLink + ".damaged"));
    EXPECT_NE(ReadFile(folder_ / "damaged.ini").value_or("").find("frmMain"), std::string::npos);

    const std::string missing = work_ + "/missing/settings.ini";
    run = test::RunProgram(kProgram, {"--headless", "0.5", "--settings", missing}, Options());
    EXPECT_EQ(run.exitCode, 2) << Describe(run);
    EXPECT_NE(run.err.find("the settings file " + missing + " is in a folder that does not exist"),
              std::string::npos)
        << Describe(run);
    EXPECT_FALSE(std::filesystem::exists(work_ + "/missing")) << "no folder made";
}

// Messages stay one line with the program's prefix: a path or a plan's text with a line
// break, control characters or bytes that are not UTF-8 is shown escaped; an unknown stored
// device is one fatal-error line; an option error is one line with a pointer to --help, not
// the whole usage.
TEST_F(FaceFaultsTest, MessagesAreOneLine) {
    struct MessageCase {
        std::vector<std::string> args;
        int exitCode;
        std::string has;
    };
    const std::string missingDevice = Settings("missing-device.ini", DeviceGuid("no-such-capture-device"));
    const std::string badBytes = work_ + "/plan\xff\xfe.json";
    WriteFile(badBytes, "{\"name\": \"p\xff\", \"steps\": []}");
    const std::string controls = work_ + "/controls.json";
    WriteFile(controls, R"({"name": "p", "steps": [{"name": "a\u001b[2J\u0085\u009b", "measure": "x"}]})");
    const std::vector<MessageCase> cases = {
        {{"--run-plan", badBytes}, 2, "plan\\xff\\xfe.json cannot be run: the plan is not JSON"},
        {{"--run-plan", badBytes}, 2, "'\"p\\xff'"},
        {{"--run-plan", controls}, 2, "step 1 (\"a\\x1b[2J\\u0085\\u009b\")"},
        {{"--generate", work_ + "/x.wav", "--rate", "48000", "--seconds", "1", "--tone", "sine\x1b[2J,1000"},
         2,
         "--tone \"sine\\x1b[2J,1000\""},
        {{"--headless", "1e3"}, 2, "--headless needs the run's length in seconds"},
        {{"--bogus\x1b]0;title\x07"},
         2,
         "unknown argument \"--bogus\\x1b]0;title\\x07\"; see QuillonMeter --help"},
        {{"--analyze", work_ + "/a\nb\x1b[31m.wav"}, 2, work_ + "/a\\nb\\x1b[31m.wav: no such file"},
        {{"--generate", work_ + "/new\nline/x.wav", "--rate", "48000", "--seconds", "1", "--tone",
          "sine,1000"},
         2,
         "new\\nline/x.wav"},
        {{"--headless", "1", "--settings", work_ + "/tab\there/s.ini"}, 2, "tab\\there/s.ini"},
        {{"--headless", "5", "--settings", missingDevice}, 1, "Fatal Sound Card Error"},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.args.back());
        const RunResult run = test::RunProgram(kProgram, c.args, Options());
        EXPECT_EQ(run.exitCode, c.exitCode) << Describe(run);
        EXPECT_NE(run.err.find(c.has), std::string::npos) << c.has << "\n" << Describe(run);
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
        EXPECT_TRUE(run.err.starts_with("QuillonMeter: ")) << run.err;
    }
    // A refused option ends with the pointer to --help, on every face; a file that cannot be
    // used is no option error and does not.
    const std::vector<std::pair<std::vector<std::string>, bool>> hinted = {
        {{"--analyze", "x.wav", "--auto", "--auto"}, true},
        {{"--analyze", work_ + "/none.wav"}, false},
        {{"--generate", work_ + "/g.wav", "--rate", "48000", "--seconds", "1", "--tone", "sine,1000",
          "--dither", "--dither"},
         true},
        {{"--generate", work_, "--rate", "48000", "--seconds", "1", "--tone", "sine,1000"}, false},
        {{"--sweep-level", work_ + "/s.csv", "--step", "+3"}, true},
        {{"--sweep-level", work_}, false},
        {{"--run-plan", work_ + "/p.json", "--os-major", "5", "--os-major", "5"}, true},
        {{"--run-plan", work_ + "/none.json"}, false},
        {{"--headless", "+2"}, true},
        {{"--version", "x"}, true},
        {{"--sound-report"}, true},
    };
    for (const auto& [args, hint] : hinted) {
        SCOPED_TRACE(args.front() + " " + args.back());
        const RunResult run = test::RunProgram(kProgram, args, Options());
        EXPECT_EQ(run.exitCode, 2) << Describe(run);
        EXPECT_EQ(run.err.ends_with("; see QuillonMeter --help\n"), hint) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
    }
    // A file whose name holds a line break and an escape is written as named; the line that
    // says so is one line (0.1 s at 48000 Hz: exactly 4800 frames).
    const std::string named = work_ + "/a\nb\x1b[31m.wav";
    const RunResult made = test::RunProgram(
        kProgram, {"--generate", named, "--rate", "48000", "--seconds", "0.1", "--tone", "sine,1000"},
        Options());
    EXPECT_EQ(made.exitCode, 0) << Describe(made);
    EXPECT_EQ(made.out, work_ + "/a\\nb\\x1b[31m.wav: 4800 frames of 16-bit stereo at 48000 Hz\n");
    EXPECT_TRUE(ReadFile(named).has_value());
    ::unlink(named.c_str());
    // --help is what was asked for: on standard output, nothing on standard error.
    const RunResult help = test::RunProgram(kProgram, {"--help"}, Options());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.starts_with("Usage:\n")) << help.out;
    EXPECT_NE(help.out.find("Help pages: "), std::string::npos);
    EXPECT_EQ(help.err, "");
}

// Runs of one user on settings files of their own, on the built-in card (private to each
// run), go side by side, as two jobs of one CI runner do; each writes its own settings.
TEST_F(FaceFaultsTest, RunsOnSettingsOfTheirOwnOnTheBuiltInCardGoSideBySide) {
    const std::string first = Settings("first.ini");
    const std::string second = Settings("second.ini");
    test::Child running = test::Spawn(kProgram, {"--headless", "30", "--settings", first}, Options());
    ASSERT_TRUE(test::ReadOutput(running, 60000, "{\"block\"")) << running.result.err;
    const RunResult beside = test::RunProgram(kProgram,
                                              {"--sweep-level", work_ + "/levels.csv", "--from", "-30",
                                               "--to", "-20", "--step", "10", "--settings", second},
                                              Options());
    EXPECT_EQ(beside.exitCode, 0) << Describe(beside);
    EXPECT_EQ(beside.err.find("Another instance"), std::string::npos) << Describe(beside);
    EXPECT_TRUE(ReadFile(work_ + "/levels.csv"));
    EXPECT_NE(ReadFile(second).value_or("").find("frmMain"), std::string::npos) << "its own settings saved";
    ::kill(running.pid, SIGTERM);
    const RunResult ended = test::Collect(running);
    EXPECT_EQ(ended.exitCode, 0) << Describe(ended);
    EXPECT_NE(ReadFile(first).value_or("").find("frmMain"), std::string::npos);
}

TEST_F(FaceFaultsTest, SecondHeadlessInstanceFailsWithAReason) {
    const std::string settings = Settings("settings.ini");
    test::Child first = test::Spawn(kProgram, {"--headless", "30", "--settings", settings}, Options());
    ASSERT_TRUE(test::ReadOutput(first, 60000, "{\"block\"")) << first.result.err;
    const std::optional<std::string> before = ReadFile(settings);
    const RunResult second =
        test::RunProgram(kProgram, {"--headless", "30", "--settings", settings}, Options());
    EXPECT_EQ(second.exitCode, 1) << Describe(second);
    EXPECT_NE(second.err.find("Another instance of Tarvi Quillon Meter is running"), std::string::npos);
    EXPECT_EQ(ReadFile(settings), before);
    ::kill(first.pid, SIGTERM);
    const RunResult ended = test::Collect(first);
    EXPECT_EQ(ended.exitCode, 0) << Describe(ended);
}

// SIGTERM, SIGINT and SIGHUP at several moments of a headless run: in its first milliseconds
// it may end before it has done anything; from the moment it holds its single-instance lock
// (the first thing its start-up does) it goes through its shutdown, which stores the window's
// place and gives the lock back.
TEST_F(FaceFaultsTest, HeadlessSignalsGoThroughTheShutdown) {
    struct SignalCase {
        int signal;
        int afterMs;
        bool whenLocked;            // sent once the lock file exists
        const char* whenOutputHas;  // sent once standard output shows this
    };
    const std::vector<SignalCase> cases = {
        {SIGTERM, 0, false, ""},
        {SIGTERM, 10, false, ""},
        {SIGTERM, 30, false, ""},
        {SIGTERM, 50, false, ""},
        {SIGTERM, 150, false, ""},
        {SIGINT, 40, false, ""},
        {SIGHUP, 40, false, ""},
        {SIGTERM, 0, true, ""},
        {SIGINT, 0, true, ""},
        {SIGHUP, 0, true, ""},
        {SIGTERM, 0, false, "{\"block\""},
        {SIGINT, 0, false, "{\"block\""},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.signal) + " after " + std::to_string(c.afterMs) + " ms" +
                     (c.whenLocked ? " once locked " : " ") + c.whenOutputHas);
        const std::string settings = Settings("signal.ini");
        const std::string lock =
            SingleInstance::SettingsLockPath(settings, QString::fromStdString(folder_ / "runtime"))
                .toStdString();
        const std::optional<std::string> before = ReadFile(settings);
        RunOptions options = Options();
        options.signal = c.signal;
        options.signalAfterMs = c.afterMs;
        options.signalWhenStdoutHas = c.whenOutputHas;
        options.signalWhenFileExists = c.whenLocked ? lock : "";
        const RunResult run =
            test::RunProgram(kProgram, {"--headless", "30", "--settings", settings}, options);
        const bool started = c.whenLocked || *c.whenOutputHas != '\0';
        if (run.termSignal != 0 && !started) {
            EXPECT_EQ(run.termSignal, c.signal);
            EXPECT_TRUE(ReadFile(settings) == before) << "ended by the signal before anything was changed";
        } else {
            EXPECT_EQ(run.termSignal, 0) << "a started run goes through its shutdown";
            EXPECT_EQ(run.exitCode, 0) << Describe(run);
            EXPECT_NE(ReadFile(settings).value_or("").find("frmMain"), std::string::npos)
                << "the shutdown stored the place";
        }
        EXPECT_FALSE(ReadFile(lock)) << "the lock is given back";
        EXPECT_EQ(FaultFolder::NamesIn(folder_.path()),
                  (std::set<std::string>{"home", "runtime", "signal.ini", "work"}));
    }
}

}  // namespace
}  // namespace qm::app

namespace qm::app {
namespace {

// A file of the run on its settings file is refused before anything starts: with --settings
// and without it (the user's own store below the configuration folder), for every output and
// for the plan. The settings stay byte for byte.
TEST_F(FaceFaultsTest, FilesOfTheRunOnTheSettingsFileAreRefused) {
    const std::string store = home_ + "/config/Tarvi Digital Quillon Meter.ini";
    ::mkdir((home_ + "/config").c_str(), 0700);
    const std::string plan = work_ + "/plan.json";
    struct Collision {
        std::vector<std::string> args;  // "{settings}" stands for the settings file
        std::string message;
    };
    const std::vector<Collision> cases = {
        {{"--sweep-level", "{settings}"}, "--sweep-level {settings} is the settings file"},
        {{"--sweep-frequency", "{settings}"}, "--sweep-frequency {settings} is the settings file"},
        {{"--sweep-frequency", work_ + "/f.csv", "--response", "{settings}"},
         "--response {settings} is the settings file"},
        {{"--headless", "1", "--print-pdf", "{settings}"}, "--print-pdf {settings} is the settings file"},
        {{"--headless", "1", "--screenshot", "{settings}"}, "--screenshot {settings} is the settings file"},
        {{"--headless", "1", "--spectrum-screenshot", "{settings}"},
         "--spectrum-screenshot {settings} is the settings file"},
        {{"--run-plan", plan, "--junit", "{settings}"}, "--junit {settings} is the settings file"},
        {{"--run-plan", plan, "--report", "{settings}"}, "--report {settings} is the settings file"},
    };
    const std::string planText =
        R"({"name": "p", "steps": [{"name": "s", "settle_s": 0, "measure": "readings", "limits": []}]})";
    for (const bool named : {false, true}) {
        for (const Collision& c : cases) {
            SCOPED_TRACE(c.args.front() + " " + c.message +
                         (named ? " with --settings" : " the user's store"));
            WriteFile(plan, planText);
            const std::string settings = named ? Settings("named.ini") : store;
            if (!named) {
                WriteFile(store, *ReadFile(Settings("user.ini")));
            }
            const std::optional<std::string> before = ReadFile(settings);
            std::vector<std::string> args = c.args;
            std::replace(args.begin(), args.end(), std::string("{settings}"), settings);
            if (named) {
                args.insert(args.end(), {"--settings", settings});
            }
            const RunResult run = test::RunProgram(kProgram, args, Options());
            std::string message = c.message;
            message.replace(message.find("{settings}"), 10, settings);
            EXPECT_EQ(run.exitCode, 2) << Describe(run);
            if (!named) {  // with --settings the option readers say it in words of their own
                EXPECT_NE(run.err.find(message), std::string::npos) << message << "\n" << Describe(run);
                EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
            }
            EXPECT_EQ(ReadFile(settings), before) << "the settings are untouched";
            EXPECT_EQ(ReadFile(plan), planText) << "the plan is untouched";
            EXPECT_FALSE(std::filesystem::exists(settings + ".damaged"));
            Clean();
        }
    }
    // The plan read as the settings would be written over by them at the run's end.
    WriteFile(plan, planText);
    const RunResult run = test::RunProgram(kProgram, {"--run-plan", plan, "--settings", plan}, Options());
    EXPECT_EQ(run.exitCode, 2) << Describe(run);
    EXPECT_NE(run.err.find("--run-plan " + plan + " is the settings file of this run"), std::string::npos)
        << Describe(run);
    EXPECT_EQ(ReadFile(plan), planText);
    EXPECT_FALSE(std::filesystem::exists(plan + ".damaged"));
}

// The built-in card's recording (a setting) never goes over the settings file or a file of
// the run: it is left out with a line saying so, and the run does its work.
TEST_F(FaceFaultsTest, TheCardsRecordingIsNeverAFileOfTheRun) {
    const std::string settings = Settings("settings.ini");
    const std::string base = *ReadFile(settings);
    const std::string csv = work_ + "/levels.csv";
    for (const std::string& recording : {settings, csv, work_ + "/recording.raw"}) {
        SCOPED_TRACE(recording);
        WriteFile(settings, base + "LoopbackRecording=" + recording + "\n");
        const RunResult run = test::RunProgram(
            kProgram,
            {"--sweep-level", csv, "--from", "-30", "--to", "-20", "--step", "10", "--settings", settings},
            Options());
        EXPECT_EQ(run.exitCode, 0) << Describe(run);
        const std::string csvText = ReadFile(csv).value_or("");
        EXPECT_NE(csvText.find("thd_percent"), std::string::npos)
            << "the sweep's CSV: " << csvText.substr(0, 80);
        EXPECT_NE(ReadFile(settings).value_or("").find("[SoundCard]"), std::string::npos) << "the settings";
        const bool own = recording.ends_with(".raw");
        EXPECT_EQ(run.err.find("nothing is recorded") == std::string::npos, own) << Describe(run);
        if (own) {
            EXPECT_GT(ReadFile(recording).value_or("").size(), 48000U) << "the recording is made";
        }
        Clean();
    }
}

}  // namespace
}  // namespace qm::app

namespace qm::app {
namespace {

// Files of other encodings are analysed as libsndfile decodes them, with "format": "other":
// a 1000 Hz sine of amplitude 8000 reads at 20 log10(8000 / 32768) = -12.25 dBFS in each,
// within what the encoding keeps of it.
TEST_F(FaceFaultsTest, OtherEncodingsAreAnalysedAsDecoded) {
    struct Encoding {
        const char* name;
        int format;
        double toleranceDb;
    };
    const double expected = 20.0 * std::log10(8000.0 / 32768.0);
    for (const Encoding& e : {Encoding{"mulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 0.05},
                              Encoding{"alaw.au", SF_FORMAT_AU | SF_FORMAT_ALAW, 0.05},
                              Encoding{"adpcm.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 0.1},
                              Encoding{"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.2}}) {
        SCOPED_TRACE(e.name);
        const RunResult run =
            test::RunProgram(kProgram, {"--analyze", SoundFile(e.name, e.format, 96000)}, Options());
        EXPECT_EQ(run.exitCode, 0) << Describe(run);
        const std::size_t line = run.out.find("\"format\":\"other\"");
        ASSERT_NE(line, std::string::npos) << run.out.substr(0, 300);
        const std::size_t at = run.out.find("\"fundamental_dbfs\":", line);
        ASSERT_NE(at, std::string::npos);
        EXPECT_NEAR(std::stod(run.out.substr(at + 19, 12)), expected, e.toleranceDb);
    }
    // A plain PCM file in another container names its sample format.
    const RunResult caf = test::RunProgram(
        kProgram, {"--analyze", SoundFile("pcm.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 96000)}, Options());
    EXPECT_EQ(caf.exitCode, 0) << Describe(caf);
    EXPECT_NE(caf.out.find("\"format\":\"16\""), std::string::npos) << caf.out.substr(0, 300);
}

// The window face ends on SIGTERM in every state: with a stored remote-control port that is
// no port (said on standard error, nothing listens, no message box holds the start-up),
// behind the modal fatal sound-card error window, and behind the message box of a second copy.
TEST_F(FaceFaultsTest, WindowEndsOnSigtermInEveryState) {
    struct WindowCase {
        const char* name;
        std::string settingsText;  // added to the built-in card's settings
        std::string input;         // the stored capture device
        std::string waitForError;  // SIGTERM once standard error shows this
        std::string waitForFile;   // or once this file exists
        bool secondCopy = false;   // a headless run holds the single-instance lock
    };
    const std::string ports = "[Settings]\nRemote Control=1\nRemote Control Port=";
    const std::vector<WindowCase> cases = {
        {"port 65536", ports + "65536\n", DeviceGuid(kLoopbackInputName),
         "the remote control is off: the stored port \"65536\" is not a port number from 1 to 65535", ""},
        {"port -1", ports + "-1\n", DeviceGuid(kLoopbackInputName), "the stored port \"-1\" is not a port",
         ""},
        {"port 0", ports + "0\n", DeviceGuid(kLoopbackInputName), "the stored port \"0\" is not a port", ""},
        {"port abc", ports + "abc\n", DeviceGuid(kLoopbackInputName), "the stored port \"abc\" is not a port",
         ""},
        {"fatal error window", "", DeviceGuid("no-such-capture-device"), "", home_ + "/Tarvi Error.txt"},
        {"second copy", "", DeviceGuid(kLoopbackInputName), "", "", true},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string settings = Settings("window.ini", c.input);
        WriteFile(settings, ReadFile(settings).value_or("") + c.settingsText);
        RunOptions options = Options();
        options.env.push_back("QT_QPA_PLATFORM=offscreen");
        options.timeoutMs = 30000;
        std::optional<test::Child> first;
        if (c.secondCopy) {
            // The same settings file: its lock is held.
            first = test::Spawn(kProgram, {"--headless", "60", "--settings", settings}, Options());
            ASSERT_TRUE(test::ReadOutput(*first, 60000, "{\"block\"")) << first->result.err;
        }
        test::Child window = test::Spawn(kProgram, {"--settings", settings}, options);
        const auto start = std::chrono::steady_clock::now();
        const auto waited = [&start] {
            return std::chrono::steady_clock::now() - start > std::chrono::seconds(30);
        };
        if (!c.waitForError.empty()) {
            while (window.result.err.find(c.waitForError) == std::string::npos && !waited()) {
                test::ReadOutput(window, 50);
            }
            EXPECT_NE(window.result.err.find(c.waitForError), std::string::npos) << window.result.err;
        } else if (!c.waitForFile.empty()) {
            while (::access(c.waitForFile.c_str(), F_OK) != 0 && !waited()) {
                test::ReadOutput(window, 50);
            }
        } else {
            test::ReadOutput(window, 3000);  // the message box of the second copy is up by then
        }
        test::ReadOutput(window, 500);
        ASSERT_EQ(::kill(window.pid, SIGTERM), 0);
        const RunResult ended = test::Collect(window, options);
        EXPECT_EQ(ended.termSignal, 0) << Describe(ended);
        EXPECT_EQ(ended.exitCode, 0) << Describe(ended);
        if (!c.waitForError.empty()) {
            // The offscreen platform's own notes aside, the program says it once.
            std::size_t said = 0;
            for (std::size_t at = ended.err.find("QuillonMeter: "); at != std::string::npos;
                 at = ended.err.find("QuillonMeter: ", at + 1)) {
                ++said;
            }
            EXPECT_EQ(said, 1u) << ended.err;
        }
        if (first) {
            ::kill(first->pid, SIGTERM);
            EXPECT_EQ(test::Collect(*first).exitCode, 0);
        }
        ::unlink((home_ + "/Tarvi Error.txt").c_str());
    }
}

}  // namespace
}  // namespace qm::app
