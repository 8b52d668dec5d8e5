#pragma once
// The program's command-line faces. Each takes the arguments after its own option name's
// position (argv[1] onwards) and returns the process exit code: 0 done, 2 bad input.

#include <span>
#include <string_view>

namespace qm::app {

// --analyze FILE [--frequency HZ | --auto] [--every-block] [--output OUT.wav] [--spectrum OUT.csv]
int RunAnalyzeCommand(std::span<const std::string_view> args);

// --generate OUT.wav|OUT.flac --rate HZ --seconds S --tone TONE [--tone TONE ...] [--level DBFS]
//            [--format 16|24|32f] [--dither]
int RunGenerateCommand(std::span<const std::string_view> args);

}  // namespace qm::app
