#pragma once
// The options of --analyze:
//   QuillonMeter --analyze FILE [--frequency HZ | --auto] [--every-block] [--output OUT.wav]
//                [--spectrum OUT.csv] [--input-volts V [--load OHMS]] [--imd smpte|din|ccif]
//                [--bandwidth 20k|22k|40k|80k|full] [--highpass 400] [--weighting none|a|ccir468]
//                [--thdn-reference fundamental|total]
// Plain C++.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/ReadingConventions.h"
#include "generator/ImdSignal.h"

namespace qm::app {

struct AnalyzeOptions {
    std::string file;
    bool autoFrequency = true;
    std::string frequency;
    bool everyBlock = false;
    std::optional<std::string> output;
    std::optional<std::string> spectrum;
    std::optional<double> inputVolts;
    std::optional<double> loadOhms;
    std::optional<generator::ImdKind> imd;
    engine::ReadingConventions conventions;  // of the standard readings
};

// Reads the arguments, the first being --analyze and the second the file. On a refused one
// returns nothing and sets `error` to its one line (without the pointer to --help).
std::optional<AnalyzeOptions> ParseAnalyzeOptions(std::span<const std::string_view> args, std::string& error);

}  // namespace qm::app
