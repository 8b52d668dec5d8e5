// CPU cost of the whole running program at 48000 Hz with the meter measuring and a looping
// sine sweep playing: QuillonMeter --headless on the built-in loopback card, its CPU time
// (user + system, from wait4) divided by its wall time. The target is under 5 % of one core.
// Arguments: the run's length in seconds; 1 to run it with the spectrum and scope window
// open (painted on the offscreen platform), whose cost is to stay within 2 % of one core.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/DeviceGuid.h"
#include "settings/QtSettingsStore.h"

namespace {

std::filesystem::path ProgramPath() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "QuillonMeter";
}

// A settings file for the run: 48000 Hz, the built-in card, a 20 Hz to 20000 Hz looping
// sine sweep of 5 s, the meter's own output muted as the program advises whenever the
// generator plays into the meter (otherwise the loop through the card feeds back).
std::string WriteSettings(const std::filesystem::path& folder, bool spectrumWindow) {
    const std::string path = (folder / "bench.ini").string();
    qm::settings::QtSettingsStore store(path);
    store.SaveSetting("SoundCard", "SampleRate", "0");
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

void BM_HeadlessRunCpu(benchmark::State& state) {
    const int seconds = static_cast<int>(state.range(0));
    char folderTemplate[] = "/tmp/qm-app-bench-XXXXXX";
    const char* folder = mkdtemp(folderTemplate);
    if (folder == nullptr) {
        state.SkipWithError("cannot make a temporary folder");
        return;
    }
    const std::string settings = WriteSettings(folder, state.range(1) != 0);
    const std::string program = ProgramPath().string();
    const std::string secondsText = std::to_string(seconds);
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child == 0) {
            // A private runtime folder, so that the lock of a running copy does not refuse it.
            setenv("XDG_RUNTIME_DIR", folder, 1);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            execl(program.c_str(), program.c_str(), "--headless", secondsText.c_str(), "--settings",
                  settings.c_str(), "--start-current", static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("QuillonMeter --headless failed");
            break;
        }
        const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        state.SetIterationTime(wall);
        state.counters["cpu_s"] = cpu;
        state.counters["wall_s"] = wall;
        state.counters["core_percent"] = 100.0 * cpu / wall;
    }
    std::filesystem::remove_all(folder);
}

BENCHMARK(BM_HeadlessRunCpu)
    ->Args({30, 0})
    ->Args({30, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
