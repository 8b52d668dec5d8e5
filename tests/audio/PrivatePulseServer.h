#pragma once
// A sound server of one test alone, in a temporary folder with one null sink: a PulseAudio
// daemon loaded with the settings under which its monitor is bit-exact, or a PipeWire session
// (scripts/pipewire-session.sh: PipeWire, WirePlumber and pipewire-pulse under a bus of their
// own) serving the same protocol. Tests that play, load or remove sinks, or stop the server
// use one, so that tests running side by side on the shared test server never hear or
// disturb each other. Stopped by process id.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace qm::testing {

// What serves the PulseAudio protocol. kLikeTestServer: the kind of the test server named by
// PULSE_SERVER (the server the test is registered for), so that a test runs on its own
// server of the same kind.
enum class ServerKind { kLikeTestServer, kPulseAudio, kPipeWire, kPipeWireWithoutSessionManager };

class PrivatePulseServer {
  public:
    explicit PrivatePulseServer(const std::string& sinkName, ServerKind kind = ServerKind::kLikeTestServer)
        : sink_(sinkName) {
        char folder[] = "/tmp/qm-audio-server.XXXXXX";
        if (mkdtemp(folder) == nullptr) {
            return;
        }
        dir_ = folder;
        if (kind == ServerKind::kLikeTestServer) {
            kind = TestServerIsPipeWire() ? ServerKind::kPipeWire : ServerKind::kPulseAudio;
        }
        if (kind == ServerKind::kPulseAudio) {
            StartPulseAudio();
        } else {
            StartPipeWire(kind == ServerKind::kPipeWire);
        }
    }
    ~PrivatePulseServer() {
        Stop();
        if (!dir_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
        }
    }
    PrivatePulseServer(const PrivatePulseServer&) = delete;
    PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

    // True when the server named by PULSE_SERVER is PipeWire's pipewire-pulse.
    static bool TestServerIsPipeWire() {
        std::string info;
        if (FILE* pipe = popen("pactl info 2>/dev/null", "r")) {
            std::array<char, 256> line{};
            while (fgets(line.data(), line.size(), pipe) != nullptr) {
                info += line.data();
            }
            pclose(pipe);
        }
        return info.find("on PipeWire") != std::string::npos;
    }

    bool running() const { return running_; }
    const std::string& server() const { return server_; }
    const std::string& sink() const { return sink_; }
    std::string monitor() const { return sink_ + ".monitor"; }

    // pactl against this server; its first output line.
    std::string Pactl(const std::string& arguments) const {
        std::string out;
        if (FILE* pipe = popen(("pactl -s " + server_ + " " + arguments + " 2>/dev/null").c_str(), "r")) {
            std::array<char, 256> line{};
            if (fgets(line.data(), line.size(), pipe) != nullptr) {
                out = line.data();
            }
            pclose(pipe);
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
            out.pop_back();
        }
        return out;
    }

    // Sends `signal` to every process that serves: the PulseAudio daemon, or PipeWire, its
    // session manager and pipewire-pulse. SIGSTOP pauses the server as a machine that stops
    // scheduling it would, SIGCONT lets it go on, SIGKILL ends it without a word to its clients.
    void SignalServer(int signal) const {
        for (const pid_t pid : ServerPids()) {
            kill(pid, signal);
        }
    }

    void Stop() {
        if (pid_ != 0) {
            // A PipeWire session ends when its serving shell (which ends each server) is gone.
            pid_t serve = 0;
            std::ifstream(dir_ + "/serve.pid") >> serve;
            kill(serve > 0 ? serve : pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = 0;
            running_ = false;
        }
    }

  private:
    std::vector<pid_t> ServerPids() const {
        if (!pipeWire_) {
            return pid_ != 0 ? std::vector<pid_t>{pid_} : std::vector<pid_t>{};
        }
        std::vector<pid_t> pids;
        for (const char* name : {"pipewire", "wireplumber", "pipewire-pulse"}) {
            pid_t pid = 0;
            std::ifstream(dir_ + "/" + name + ".pid") >> pid;
            if (pid > 0) {
                pids.push_back(pid);
            }
        }
        return pids;
    }

    // Runs `argv` with `env`, its output in `log` in the folder.
    bool Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const char* log) {
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : env) {
            envp.push_back(const_cast<char*>(e.c_str()));
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        const std::string path = dir_ + "/" + log;
        posix_spawn_file_actions_addopen(&files, 1, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        const int spawned = posix_spawnp(&pid_, args[0], &files, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&files);
        if (spawned != 0) {
            pid_ = 0;
        }
        return spawned == 0;
    }

    void StartPulseAudio() {
        mkdir((dir_ + "/runtime").c_str(), 0700);
        mkdir((dir_ + "/state").c_str(), 0700);
        const std::string sinkModule =
            "module-null-sink sink_name=" + sink_ + " rate=48000 channels=2 format=s16le norewinds=1";
        if (!Spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false",
                    "--disallow-exit", "-L", "module-native-protocol-unix", "-L", sinkModule},
                   {"PULSE_RUNTIME_PATH=" + dir_ + "/runtime", "PULSE_STATE_PATH=" + dir_ + "/state",
                    "HOME=" + dir_, "PATH=/usr/bin:/bin"},
                   "pulseaudio.log")) {
            return;
        }
        server_ = "unix:" + dir_ + "/runtime/native";
        for (int i = 0; i < 100 && !running_; ++i) {
            running_ = Pactl("get-default-sink") == sink_;
            if (!running_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }

    // The session script makes the sink and marks the folder ready once the sink is there
    // (and, with the session manager, is the default sink).
    void StartPipeWire(bool sessionManager) {
        pipeWire_ = true;
        for (const char* sub : {"/runtime", "/home", "/state", "/config"}) {
            mkdir((dir_ + sub).c_str(), 0700);
        }
        std::vector<std::string> argv{
            "dbus-run-session",      "--", "bash", QM_PIPEWIRE_SESSION_SCRIPT, "serve", dir_, sink_,
            std::to_string(getpid())};
        if (!sessionManager) {
            argv.emplace_back("--no-session-manager");
        }
        if (!Spawn(argv,
                   {"PATH=/usr/bin:/bin", "HOME=" + dir_ + "/home", "XDG_RUNTIME_DIR=" + dir_ + "/runtime",
                    "XDG_STATE_HOME=" + dir_ + "/state", "XDG_CONFIG_HOME=" + dir_ + "/config",
                    "XDG_DATA_HOME=" + dir_ + "/home"},
                   "dbus-run-session.log")) {
            return;
        }
        server_ = "unix:" + dir_ + "/runtime/pulse/native";
        for (int i = 0; i < 200 && !running_; ++i) {
            running_ = std::filesystem::exists(dir_ + "/ready");
            if (!running_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }

    std::string sink_;
    std::string dir_;
    std::string server_;
    pid_t pid_ = 0;
    bool pipeWire_ = false;
    bool running_ = false;
};

}  // namespace qm::testing
