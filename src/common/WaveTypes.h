#pragma once
// The generator's wave types, in the order of its list (their index is the tone's wave type
// as the tone table, the settings and the signal memory keep it), each with its two texts:
// the caption of the generator page and of the signal memory's entries ("Sine"), and the
// name in the JSON, the test plans, the remote requests and the command line ("sine").
// Plain C++.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

struct WaveTypeTexts {
    std::string_view caption;
    std::string_view name;
};

inline constexpr std::array<WaveTypeTexts, 4> kWaveTypes = {{
    {"Sine", "sine"},
    {"Square", "square"},
    {"Triangle", "triangle"},
    {"Sawtooth", "sawtooth"},
}};

// The texts of a wave type; those of the sine for an index outside the list.
constexpr const WaveTypeTexts& WaveTypeOf(int waveType) {
    return waveType >= 0 && waveType < static_cast<int>(kWaveTypes.size())
               ? kWaveTypes[static_cast<std::size_t>(waveType)]
               : kWaveTypes[0];
}

// The index of the wave type named `name` ("sine"); nothing for any other text.
constexpr std::optional<std::int16_t> WaveTypeNamed(std::string_view name) {
    for (std::size_t i = 0; i < kWaveTypes.size(); ++i) {
        if (kWaveTypes[i].name == name) {
            return static_cast<std::int16_t>(i);
        }
    }
    return std::nullopt;
}

// The names as a list for a message: "sine, square, triangle or sawtooth".
inline std::string WaveTypeNameList() {
    std::string text;
    for (std::size_t i = 0; i < kWaveTypes.size(); ++i) {
        if (i > 0) {
            text += i + 1 == kWaveTypes.size() ? " or " : ", ";
        }
        text += kWaveTypes[i].name;
    }
    return text;
}

}  // namespace qm
