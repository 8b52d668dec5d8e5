#include <cstdio>
#include <string_view>
#include <vector>

#include "app/CommandLine.h"
#include "audio/SoundReport.h"

namespace {

void PrintUsage() {
    std::fputs(
        "Usage:\n"
        "  QuillonMeter --analyze FILE [--frequency HZ | --auto] [--every-block] [--output OUT.wav]\n"
        "  QuillonMeter --generate OUT.wav --rate HZ --seconds S --tone TONE [--tone TONE ...]\n",
        stderr);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (!args.empty() && args.front() == "--analyze") {
        return qm::app::RunAnalyzeCommand(args);
    }
    if (!args.empty() && args.front() == "--sound-report")
        return qm::audio::RunSoundReport(args);
    if (!args.empty() && args.front() == "--generate") {
        return qm::app::RunGenerateCommand(args);
    }
    PrintUsage();
    return 2;
}
