#include "app/CommandLine.h"

#include <cstdio>

// Placeholder until the generator's command-line generation is written.
namespace qm::app {

int RunGenerateCommand(std::span<const std::string_view> /*args*/) {
    std::fputs("QuillonMeter: --generate is not built yet\n", stderr);
    return 2;
}

}  // namespace qm::app
