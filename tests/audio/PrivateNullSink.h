#pragma once
// A null sink of the test sound server for one test alone, so that tests running side by side
// never hear each other: loaded with the settings under which its monitor is bit-exact, and
// unloaded (by its module number) at the end. The server's default sink stays as it was.

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace qm::testing {

class PrivateNullSink {
  public:
    explicit PrivateNullSink(const std::string& stem) : name_(stem + "_" + std::to_string(getpid())) {
        const std::string before = Run("pactl get-default-sink");
        module_ = Run("pactl load-module module-null-sink sink_name=" + name_ +
                      " rate=48000 channels=2 format=s16le norewinds=1");
        if (!before.empty() && Run("pactl get-default-sink") != before) {
            Run("pactl set-default-sink " + before);
        }
    }
    ~PrivateNullSink() { Unload(); }
    PrivateNullSink(const PrivateNullSink&) = delete;
    PrivateNullSink& operator=(const PrivateNullSink&) = delete;

    bool loaded() const {
        return !module_.empty() && module_.find_first_not_of("0123456789") == std::string::npos;
    }
    const std::string& name() const { return name_; }
    std::string monitor() const { return name_ + ".monitor"; }
    void Unload() {
        if (loaded()) {
            Run("pactl unload-module " + module_);
            module_.clear();
        }
    }

  private:
    // The command's first output line.
    static std::string Run(const std::string& command) {
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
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

    std::string name_;
    std::string module_;
};

}  // namespace qm::testing
