// CPU cost of the running program on a sound server against the built-in card, measured in the
// same run: QuillonMeter --headless at 48000 Hz, 16-bit, the meter measuring and the generator
// stopped, its CPU time (user + system, from wait4) over its wall time, start-up and shutdown
// included. The device (argument "device"): 0 the built-in card, 1 a null sink of a private
// PulseAudio daemon and its monitor, 2 the same on a private PipeWire session. The card's run
// has the same server beside it (PULSE_SERVER), so that only the streams differ.
// Goal: the PulseAudio run at most 1.05 times the card's.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ChildRun.h"
#include "PrivatePulseServer.h"
#include "common/DeviceGuid.h"
#include "settings/QtSettingsStore.h"

namespace {

using qm::testing::PrivatePulseServer;
using qm::testing::ServerKind;

std::filesystem::path ProgramPath() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "QuillonMeter";
}

// 48000 Hz, 16-bit, the given devices, the generator stopped and the meter's own output muted
// (through the card or a sink's monitor it would feed back).
std::string WriteSettings(const std::filesystem::path& folder, const std::string& input,
                          const std::string& output) {
    const std::string path = (folder / "bench.ini").string();
    qm::settings::QtSettingsStore store(path);
    store.SaveSetting("SoundCard", "SampleRate", "0");
    store.SaveSetting("SoundCard", "SampleFormat", "16");
    store.SaveSetting("SoundCard", "Input", input);
    store.SaveSetting("SoundCard", "Output", output);
    store.SaveSetting("Signal Generator", "MuteMeter", " 1");
    store.SaveSetting("Settings", "Auto", "1");
    return path;
}

// One server of each kind for the whole benchmark, started on first use.
PrivatePulseServer* Server(ServerKind kind) {
    static std::unique_ptr<PrivatePulseServer> pulse;
    static std::unique_ptr<PrivatePulseServer> pipeWire;
    std::unique_ptr<PrivatePulseServer>& server = kind == ServerKind::kPulseAudio ? pulse : pipeWire;
    if (!server) {
        server = std::make_unique<PrivatePulseServer>("qm_bench", kind);
    }
    return server->running() ? server.get() : nullptr;
}

void BM_StoppedRunCpu(benchmark::State& state) {
    const int seconds = static_cast<int>(state.range(0));
    const int device = static_cast<int>(state.range(1));
    // The card's run beside the PulseAudio daemon; the PipeWire run on its own session.
    PrivatePulseServer* server = Server(device == 2 ? ServerKind::kPipeWire : ServerKind::kPulseAudio);
    if (server == nullptr) {
        state.SkipWithError("the private sound server did not start");
        return;
    }
    char folderTemplate[] = "/tmp/qm-pulse-bench-XXXXXX";
    const char* folder = mkdtemp(folderTemplate);
    if (folder == nullptr) {
        state.SkipWithError("cannot make a temporary folder");
        return;
    }
    const std::string settings = device == 0 ? WriteSettings(folder, qm::DeviceGuid(qm::kLoopbackInputName),
                                                             qm::DeviceGuid(qm::kLoopbackOutputName))
                                             : WriteSettings(folder, qm::DeviceGuid(server->monitor()),
                                                             qm::DeviceGuid(server->sink()));
    std::vector<std::string> args = {ProgramPath().string(), "--headless", std::to_string(seconds),
                                     "--settings", settings};
    const std::string errorPath = (std::filesystem::path(folder) / "stderr.txt").string();
    std::string failure;  // outlives the benchmark's report of it
    for (auto _ : state) {
        const qm::bench::ChildRun run = qm::bench::RunChild(args, errorPath, [&] {
            setenv("XDG_RUNTIME_DIR", folder, 1);  // the lock of a running copy does not refuse it
            setenv("PULSE_SERVER", server->server().c_str(), 1);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        });
        if (!run.succeeded) {
            failure = "QuillonMeter --headless failed: " + run.errors;
            state.SkipWithError(failure.c_str());
            break;
        }
        state.SetIterationTime(run.wallSeconds);
        state.counters["cpu_s"] = run.cpuSeconds;
        state.counters["core_percent"] = 100.0 * run.cpuSeconds / run.wallSeconds;
        state.counters["context_switches"] = run.contextSwitches;
    }
    std::filesystem::remove_all(folder);
}

// The card, PulseAudio and PipeWire, five times each; run with
// --benchmark_enable_random_interleaving=true so that each server's runs stand among the card's
// in time (a shared host's speed drifts from one minute to the next).
BENCHMARK(BM_StoppedRunCpu)
    ->ArgNames({"seconds", "device"})
    ->Args({20, 0})
    ->Args({20, 1})
    ->Args({20, 2})
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
