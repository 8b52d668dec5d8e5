#pragma once
// The sample formats of the streams: 16-bit integer, 24-bit integer carried in the upper
// three bytes of a 32-bit word, and 32-bit float. Inside the program samples are doubles in
// 16-bit units (full scale 32768); these helpers round them once to a format, and read a
// format back, losslessly, into the same units. Inline: the sound paths convert every sample.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "common/SampleRounding.h"

namespace qm {

enum class SampleFormat : std::int32_t { kInt16 = 0, kInt24 = 1, kFloat32 = 2 };

inline constexpr SampleFormat kSampleFormats[] = {SampleFormat::kInt16, SampleFormat::kInt24,
                                                  SampleFormat::kFloat32};

// Bytes of one sample in a stream.
constexpr std::int32_t SampleBytes(SampleFormat format) {
    return format == SampleFormat::kInt16 ? 2 : 4;
}

// The format's step in 16-bit units: the size of its LSB, and of its dither's unit. A 32-bit
// float's step grows with the value; its step just below full scale (2^-24 of it) is taken,
// which is what a float stream resolves at the levels that matter.
constexpr double SampleStep(SampleFormat format) {
    switch (format) {
        case SampleFormat::kInt24:
            return 1.0 / 256.0;
        case SampleFormat::kFloat32:
            return 1.0 / 512.0;
        case SampleFormat::kInt16:
            break;
    }
    return 1.0;
}

// The stored text of a format ("16", "24", "32f") and its caption ("16-bit", ...).
constexpr std::string_view SampleFormatText(SampleFormat format) {
    switch (format) {
        case SampleFormat::kInt24:
            return "24";
        case SampleFormat::kFloat32:
            return "32f";
        case SampleFormat::kInt16:
            break;
    }
    return "16";
}

constexpr std::string_view SampleFormatCaption(SampleFormat format) {
    switch (format) {
        case SampleFormat::kInt24:
            return "24-bit";
        case SampleFormat::kFloat32:
            return "32-bit float";
        case SampleFormat::kInt16:
            break;
    }
    return "16-bit";
}

// The format of a stored text; nothing for a text that names none.
inline std::optional<SampleFormat> ParseSampleFormat(std::string_view text) {
    for (SampleFormat format : kSampleFormats) {
        if (text == SampleFormatText(format)) {
            return format;
        }
    }
    return std::nullopt;
}

// x (16-bit units, the dither already added) rounded once to the format and stored at `out`;
// beyond full scale it is clipped, and a NaN becomes 0 in every format, as in 16 bits.
inline void StoreSample(SampleFormat format, double x, void* out) {
    if (std::isnan(x)) {
        x = 0.0;
    }
    switch (format) {
        case SampleFormat::kInt16: {
            const std::int16_t sample = RoundToSample(x);
            std::memcpy(out, &sample, sizeof sample);
            return;
        }
        case SampleFormat::kInt24: {
            const double steps = std::nearbyint(std::clamp(x * 256.0, -8388608.0, 8388607.0));
            // The 24 bits in the upper three bytes of the word, the low byte zero.
            const auto word =
                static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(steps)) << 8);
            std::memcpy(out, &word, sizeof word);
            return;
        }
        case SampleFormat::kFloat32: {
            const auto sample = static_cast<float>(std::clamp(x * (1.0 / 32768.0), -1.0, 1.0));
            std::memcpy(out, &sample, sizeof sample);
            return;
        }
    }
}

// The sample stored at `in`, in 16-bit units, exactly.
inline double LoadSample(SampleFormat format, const void* in) {
    switch (format) {
        case SampleFormat::kInt16: {
            std::int16_t sample = 0;
            std::memcpy(&sample, in, sizeof sample);
            return sample;
        }
        case SampleFormat::kInt24: {
            std::int32_t word = 0;
            std::memcpy(&word, in, sizeof word);
            return word * (1.0 / 65536.0);
        }
        case SampleFormat::kFloat32: {
            float sample = 0.0f;
            std::memcpy(&sample, in, sizeof sample);
            return static_cast<double>(sample) * 32768.0;
        }
    }
    return 0.0;
}

}  // namespace qm
