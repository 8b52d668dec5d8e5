// CPU cost of the whole running program at 48000 Hz with the meter measuring: QuillonMeter
// --headless on the built-in loopback card, its CPU time (user + system, from wait4) divided
// by its wall time, start-up and shutdown included. Arguments: the run's length in seconds;
// whether the current signal, a looping 20 Hz to 20000 Hz sine sweep, plays (1) or the
// generator stays stopped (0); whether the window is shown on a virtual display, an Xvfb
// server the benchmark starts (1), or the run stays on the offscreen platform (0); whether
// the spectrum and scope window is open too (1), offscreen or beside the window on Xvfb; the
// stored rate index (0: 48000 Hz, 10: 192000 Hz) and sample format (0: 16-bit, 1: 24-bit,
// 2: 32-bit float) of the streams. The X server's own CPU time over the run is given apart
// (xvfb_core_percent).
// Goals: under 1.5 % of one core sweeping and under 1.0 % stopped, offscreen; under 3 % each
// with the window shown; the spectrum and scope window within 2 % more; 192000 Hz in 32-bit
// float, sweeping, under 3 %.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ChildRun.h"
#include "common/DeviceGuid.h"
#include "settings/QtSettingsStore.h"

namespace {

std::filesystem::path ProgramPath() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "QuillonMeter";
}

// A settings file for the run: 48000 Hz, the built-in card, a 20 Hz to 20000 Hz looping
// sine sweep of 5 s as the current signal, the meter's own output muted as the program
// advises whenever the generator plays into the meter (otherwise the loop through the card
// feeds back), and the spectrum and scope window open or not.
std::string WriteSettings(const std::filesystem::path& folder, bool spectrumWindow, int rateIndex,
                          int formatIndex) {
    const std::string path = (folder / "bench.ini").string();
    qm::settings::QtSettingsStore store(path);
    store.SaveSetting("SoundCard", "SampleRate", std::to_string(rateIndex));
    store.SaveSetting("SoundCard", "SampleFormat", formatIndex == 2 ? "32f" : formatIndex == 1 ? "24" : "16");
    store.SaveSetting("SoundCard", "Input", qm::DeviceGuid(qm::kLoopbackInputName));
    store.SaveSetting("SoundCard", "Output", qm::DeviceGuid(qm::kLoopbackOutputName));
    store.SaveSetting("Signal Generator", "Current Signal Start", " 20");
    store.SaveSetting("Signal Generator", "Current Signal End", " 20000");
    store.SaveSetting("Signal Generator", "Current Signal Sweep Time", " 5000");
    store.SaveSetting("Signal Generator", "Current Signal Sweep", "True");
    store.SaveSetting("Signal Generator", "Current Signal Loop", "True");
    store.SaveSetting("Signal Generator", "Current Signal Type", " 0");
    store.SaveSetting("Signal Generator", "MuteMeter", " 1");
    store.SaveSetting("Settings", "Auto", "1");
    store.SaveSetting("Windows", "frmSpectrum Open", spectrumWindow ? "1" : "0");
    return path;
}

// A virtual display for the windowed runs: Xvfb on a display number that no server uses,
// neither through a lock file nor through a socket (other users' servers on this machine may
// be invisible in /tmp but not in the socket table), started with the benchmark case and
// ready once it reports its number.
class VirtualDisplay {
  public:
    VirtualDisplay() {
        for (int number = 150; number < 400 && name_.empty(); ++number) {
            if (!InUse(number)) {
                Start(number);
            }
        }
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (readyPipe_ >= 0) {
            close(readyPipe_);
        }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", or empty when the server did not start.
    const std::string& name() const { return name_; }

    // The server's CPU time so far, s.
    double CpuSeconds() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string line;
        std::getline(stat, line);
        // Fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        std::string field;
        double ticks = 0.0;
        for (int n = 1; n <= 13 && rest >> field; ++n) {
            if (n >= 12) {
                ticks += std::stod(field);
            }
        }
        return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

  private:
    static bool InUse(int number) {
        if (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) {
            return true;
        }
        std::ifstream sockets("/proc/net/unix");
        const std::string table{std::istreambuf_iterator<char>(sockets), std::istreambuf_iterator<char>()};
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        return table.find(path + "\n") != std::string::npos || table.find(path + " ") != std::string::npos;
    }

    void Start(int number) {
        int ready[2];
        if (pipe(ready) != 0) {
            return;
        }
        const std::string display = ":" + std::to_string(number);
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            const std::string fd = std::to_string(ready[1]);
            execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                   "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        char text[32] = {};
        const ssize_t got = read(ready[0], text, sizeof text - 1);
        if (got > 0) {
            // The pipe stays open as long as the server runs: a later write of its number
            // to a closed pipe would end it.
            readyPipe_ = ready[0];
            name_ = display;
            return;
        }
        // It did not start there (a server took the number meanwhile): try the next one.
        close(ready[0]);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    pid_t pid_ = -1;
    int readyPipe_ = -1;
    std::string name_;
};

void BM_HeadlessRunCpu(benchmark::State& state) {
    const int seconds = static_cast<int>(state.range(0));
    const bool sweeping = state.range(1) != 0;
    const bool window = state.range(2) != 0;
    const bool spectrum = state.range(3) != 0;
    const int rateIndex = static_cast<int>(state.range(4));
    const int formatIndex = static_cast<int>(state.range(5));
    char folderTemplate[] = "/tmp/qm-app-bench-XXXXXX";
    const char* folder = mkdtemp(folderTemplate);
    if (folder == nullptr) {
        state.SkipWithError("cannot make a temporary folder");
        return;
    }
    std::unique_ptr<VirtualDisplay> display;
    if (window) {
        display = std::make_unique<VirtualDisplay>();
        if (display->name().empty()) {
            state.SkipWithError("cannot start Xvfb");
            std::filesystem::remove_all(folder);
            return;
        }
    }
    const std::string settings = WriteSettings(folder, spectrum, rateIndex, formatIndex);
    const std::string program = ProgramPath().string();
    const std::string secondsText = std::to_string(seconds);
    const std::string errorPath = (std::filesystem::path(folder) / "stderr.txt").string();
    std::vector<std::string> args = {program, "--headless", secondsText, "--settings", settings};
    if (sweeping) {
        args.emplace_back("--start-current");
    }
    if (window) {
        args.emplace_back("--show-window");
    }
    std::string failure;  // outlives the benchmark's report of it
    for (auto _ : state) {
        const double displayBefore = display ? display->CpuSeconds() : 0.0;
        const qm::bench::ChildRun run = qm::bench::RunChild(args, errorPath, [&] {
            // A private runtime folder, so that the lock of a running copy does not refuse it.
            setenv("XDG_RUNTIME_DIR", folder, 1);
            if (display) {
                setenv("DISPLAY", display->name().c_str(), 1);
                unsetenv("QT_QPA_PLATFORM");
                unsetenv("WAYLAND_DISPLAY");
            }
        });
        if (!run.succeeded) {
            failure = "QuillonMeter --headless failed: " + run.errors;
            state.SkipWithError(failure.c_str());
            break;
        }
        const double wall = run.wallSeconds;
        state.SetIterationTime(wall);
        state.counters["cpu_s"] = run.cpuSeconds;
        state.counters["wall_s"] = wall;
        state.counters["core_percent"] = 100.0 * run.cpuSeconds / wall;
        if (display) {
            state.counters["xvfb_core_percent"] = 100.0 * (display->CpuSeconds() - displayBefore) / wall;
        }
    }
    display.reset();
    std::filesystem::remove_all(folder);
}

BENCHMARK(BM_HeadlessRunCpu)
    ->ArgNames({"seconds", "sweep", "window", "spectrum", "rate", "format"})
    ->Args({30, 1, 0, 0, 0, 0})
    ->Args({30, 0, 0, 0, 0, 0})
    ->Args({30, 1, 1, 0, 0, 0})
    ->Args({30, 0, 1, 0, 0, 0})
    ->Args({30, 1, 0, 1, 0, 0})
    ->Args({30, 1, 1, 1, 0, 0})
    ->Args({30, 1, 0, 0, 10, 2})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
