#pragma once
// The sample rates the program runs at, in the order of the device dialog's list (a stored
// rate is the index into it). The faces that take a rate check against this table and name
// its rates in their messages.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

// Indices 0 to 6 keep their first meaning; the faster rates follow as 7 to 10.
inline constexpr std::array<std::int32_t, 11> kSampleRates{48000, 44100, 32000, 22050,  16000, 8000,
                                                           4000,  88200, 96000, 176400, 192000};

constexpr bool IsSampleRate(std::int64_t rate) {
    for (const std::int32_t known : kSampleRates) {
        if (known == rate) {
            return true;
        }
    }
    return false;
}

// "48000, 44100, ..., 8000 or 4000": the rates as a message names them.
inline std::string SampleRateList() {
    std::string text;
    for (std::size_t i = 0; i < kSampleRates.size(); ++i) {
        if (i > 0) {
            text += i + 1 == kSampleRates.size() ? " or " : ", ";
        }
        text += std::to_string(kSampleRates[i]);
    }
    return text;
}

}  // namespace qm
