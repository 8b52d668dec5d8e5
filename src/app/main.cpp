/*
 * Chooses what the program does from its first argument: a command such as --analyze or --generate
 * runs and returns its own exit code, and anything else is parsed as options for the windowed or
 * headless application. Commands are recognised only in first place; further back they go to the
 * option parser.
 */
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/AppOptions.h"
#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/HelpPages.h"
#include "audio/SoundReport.h"

namespace {

void PrintUsage() {
    std::fputs(
        "Usage:\n"
        "  QuillonMeter [--settings FILE.ini] [--os-major N]\n"
        "  QuillonMeter --headless SECONDS [--settings FILE.ini] [--start-current | --start-memory]\n"
        "               [--screenshot FILE.png] [--os-major N]\n"
        "  QuillonMeter --analyze FILE [--frequency HZ | --auto] [--every-block] [--output OUT.wav]\n"
        "  QuillonMeter --generate OUT.wav --rate HZ --seconds S --tone TONE [--tone TONE ...]\n"
        "  QuillonMeter --sound-report FILE\n"
        "  QuillonMeter --version | --help\n",
        stderr);
}

}  // namespace

int main(int argc, char** argv) {
    // Skips the program name. The views point into argv, which lasts as long as main.
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (!args.empty() && args.front() == "--analyze") {
        return qm::app::RunAnalyzeCommand(args);
    }
    if (!args.empty() && args.front() == "--sound-report") {
        return qm::audio::RunSoundReport(args);
    }
    if (!args.empty() && args.front() == "--generate") {
        return qm::app::RunGenerateCommand(args);
    }
    if (!args.empty() && (args.front() == "--help" || args.front() == "-h")) {
        PrintUsage();
        // The temporary string lives until the call ends, so the pointer stays valid while
        // printing.
        std::fprintf(stderr, "Help pages: %s/index.html\n", qm::app::HelpFolder().toStdString().c_str());
        return 0;
    }
    if (!args.empty() && args.front() == "--version") {
        std::fputs(qm::app::VersionText().c_str(), stdout);
        return 0;
    }
    std::string error;
    const auto options = qm::app::ParseAppOptions(args, error);
    // An empty result means the options were refused; the reason is in error and the exit code is
    // 2.
    if (!options) {
        std::fprintf(stderr, "QuillonMeter: %s\n", error.c_str());
        PrintUsage();
        return 2;
    }
    return qm::app::RunApplication(argc, argv, *options);
}
