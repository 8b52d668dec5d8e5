#pragma once
// The fixture and the shared cases of the face-fault tests (FaceFaults*Test.cpp), which attack
// every command-line face as a careful tester would: paths that are not regular files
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

using test::FaultFolder;
using test::Identity;
using test::IdentityOf;
using test::ReadFile;
using test::RunOptions;
using test::RunResult;
using test::WriteFile;

// QM_FACE_PROGRAM runs the cases against another build of the program (an older one, to see
// that they find its faults).
inline const std::string kProgram =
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

inline FaceCase Case(const char* name, Target target, std::vector<std::string> extraArgs, int exitCode,
                     std::string message, bool targetChanges = false) {
    FaceCase c{name, target, std::move(extraArgs), exitCode, std::move(message), targetChanges, std::nullopt,
               0,    0};
    return c;
}

// A case whose write meets a full disk: a file-size limit of `bytes`.
inline FaceCase FullDisk(const char* name, Target target, rlim_t bytes) {
    FaceCase c = Case(name, target, {}, 2, "File too large");
    c.fileSizeLimit = bytes;
    return c;
}

// A case stopped by `signal` `ms` milliseconds after its start.
inline FaceCase Signalled(int signal, int ms) {
    FaceCase c = Case("signal", Target::kOld, {}, -1, "");
    c.signal = signal;
    c.signalAfterMs = ms;
    return c;
}

inline std::string Describe(const RunResult& run) {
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
inline std::vector<FaceCase> PathCases(const std::string& refused, const std::string& unwritable) {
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

}  // namespace qm::app
