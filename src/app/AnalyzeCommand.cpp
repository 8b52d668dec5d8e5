#include "app/CommandLine.h"

#include <cstdio>

// Placeholder until the engine's command-line analysis is written.
namespace qm::app {

int RunAnalyzeCommand(std::span<const std::string_view> /*args*/) {
    std::fputs("QuillonMeter: --analyze is not built yet\n", stderr);
    return 2;
}

}  // namespace qm::app
