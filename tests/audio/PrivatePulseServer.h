#pragma once
// A sound server of one test alone: a PulseAudio daemon in a temporary folder with one null
// sink, loaded with the settings under which its monitor is bit-exact. Tests that play, load
// or remove sinks, or stop the server use one, so that tests running side by side on the
// shared test server never hear or disturb each other. Stopped by its process id.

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
#include <string>
#include <thread>

namespace qm::testing {

class PrivatePulseServer {
  public:
    explicit PrivatePulseServer(const std::string& sinkName) : sink_(sinkName) {
        char folder[] = "/tmp/qm-audio-server.XXXXXX";
        if (mkdtemp(folder) == nullptr) {
            return;
        }
        dir_ = folder;
        mkdir((dir_ + "/runtime").c_str(), 0700);
        mkdir((dir_ + "/state").c_str(), 0700);
        const std::string runtimeEnv = "PULSE_RUNTIME_PATH=" + dir_ + "/runtime";
        const std::string stateEnv = "PULSE_STATE_PATH=" + dir_ + "/state";
        const std::string homeEnv = "HOME=" + dir_;
        const std::string sinkModule =
            "module-null-sink sink_name=" + sink_ + " rate=48000 channels=2 format=s16le norewinds=1";
        const char* argv[] = {"pulseaudio",
                              "-n",
                              "--daemonize=no",
                              "--exit-idle-time=-1",
                              "--system=false",
                              "--disallow-exit",
                              "-L",
                              "module-native-protocol-unix",
                              "-L",
                              sinkModule.c_str(),
                              nullptr};
        const char* envp[] = {runtimeEnv.c_str(), stateEnv.c_str(), homeEnv.c_str(), "PATH=/usr/bin:/bin",
                              nullptr};
        // The daemon's talk goes to a log in its folder.
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        const std::string log = dir_ + "/pulseaudio.log";
        posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        const int spawned = posix_spawnp(&pid_, "pulseaudio", &files, nullptr, const_cast<char* const*>(argv),
                                         const_cast<char* const*>(envp));
        posix_spawn_file_actions_destroy(&files);
        if (spawned != 0) {
            pid_ = 0;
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
    ~PrivatePulseServer() {
        Stop();
        if (!dir_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
        }
    }
    PrivatePulseServer(const PrivatePulseServer&) = delete;
    PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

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

    void Stop() {
        if (pid_ != 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = 0;
            running_ = false;
        }
    }

  private:
    std::string sink_;
    std::string dir_;
    std::string server_;
    pid_t pid_ = 0;
    bool running_ = false;
};

}  // namespace qm::testing
