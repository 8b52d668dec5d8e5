// Time of a whole automatic measurement: QuillonMeter --sweep-frequency, 20 Hz to 20000 Hz at
// 48000 Hz on the built-in loopback card with its real-time clock, from the program's start to
// its end, CSV written: stepped at 3 points per octave (31 points), where a point costs what
// the sound path's delay costs (the play ring's lead and the analysis's blocks), not a timer;
// and as one swept sine of the default 2 s with its dense response written too, in the same
// run. Goals: the stepped sweep under 30 s; the swept sine under 5 s and at least 4 times
// faster than the stepped sweep.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/DeviceGuid.h"
#include "settings/QtSettingsStore.h"

namespace {

// `method`: the arguments that choose the method and its extra output.
void RunFrequencySweep(benchmark::State& state, const std::vector<std::string>& method, double points) {
    char folderTemplate[] = "/tmp/qm-sweep-bench-XXXXXX";
    const char* folder = mkdtemp(folderTemplate);
    if (folder == nullptr) {
        state.SkipWithError("cannot make a temporary folder");
        return;
    }
    const std::filesystem::path base(folder);
    const std::string settings = (base / "bench.ini").string();
    {
        qm::settings::QtSettingsStore store(settings);
        store.SaveSetting("SoundCard", "SampleRate", "0");  // 48000 Hz on the built-in card
        store.SaveSetting("SoundCard", "Input", qm::DeviceGuid(qm::kLoopbackInputName));
        store.SaveSetting("SoundCard", "Output", qm::DeviceGuid(qm::kLoopbackOutputName));
    }
    std::vector<std::string> args = {
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "QuillonMeter").string(),
        "--sweep-frequency", (base / "sweep.csv").string(), "--settings", settings};
    for (const std::string& arg : method) {
        args.push_back(arg == "%RESPONSE" ? (base / "response.csv").string() : arg);
    }
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const std::string errorPath = (base / "stderr.txt").string();
    std::string failure;  // outlives the benchmark's report of it
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child == 0) {
            setenv("XDG_RUNTIME_DIR", folder, 1);  // a lock of its own
            const int errors = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(errors, STDERR_FILENO);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !std::filesystem::exists(base / "sweep.csv")) {
            std::ifstream errors(errorPath);
            failure = "QuillonMeter --sweep-frequency failed: " +
                      std::string(std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>());
            state.SkipWithError(failure.c_str());
            break;
        }
        state.SetIterationTime(wall);
        state.counters["points"] = points;
        state.counters["s_per_point"] = wall / points;
        std::filesystem::remove(base / "sweep.csv");
    }
    std::filesystem::remove_all(folder);
}

void BM_FrequencySweep(benchmark::State& state) {
    RunFrequencySweep(state, {}, 31);
}

// The swept sine's rows: 31 at the stepped grid and 240 of the dense response, per channel.
void BM_SweptSine(benchmark::State& state) {
    RunFrequencySweep(state, {"--method", "swept", "--response", "%RESPONSE"}, 240);
}

BENCHMARK(BM_FrequencySweep)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_SweptSine)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
