#pragma once
// Small helpers of the integration tests: running the sound server's own tool and writing an
// identifier in another letter case, as a caller may.
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>

namespace tarvi::test {

// Standard output of a shell command (for pactl); empty when it cannot be run.
inline std::string Shell(const std::string& command) {
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char buffer[512];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) {
        output += buffer;
    }
    return output;
}

inline std::string LowerAscii(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

}  // namespace tarvi::test
