#pragma once
// What every channel's standard readings must hold whatever the signal, checked on the JSON
// the program writes ("left" and "right" of --analyze, --headless, the remote interface):
//  - THD+N is never below THD, nor below the noise alone (both as powers re the fundamental);
//  - SINAD is -THD+N in dB, and THD+N in dB is THD+N in percent;
//  - ENOB is never above the format's bits plus one (integer formats: a float sample's step
//    shrinks with its value, so a float path's ENOB referred to full scale has no such bound);
//  - a reading with nothing measured is null: without a fundamental every reading but the
//    noise is null, and THD is null exactly when no harmonic was read.
// The tolerances are the JSON's own rounding (3 decimals of a dB, 6 significant digits).
// Failures are reported to the running test (not fatal), naming the object.

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace qm::test {

namespace invariants {

inline std::optional<double> NumberAt(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) {
        return std::nullopt;
    }
    return it->get<double>();
}

inline bool IsNull(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_null();
}

// The bits of an integer format's samples ("8", "16", "24", "32"); none for floats or unknown.
inline std::optional<int> IntegerBits(std::string_view format) {
    for (const int bits : {8, 16, 24, 32}) {
        if (format == std::to_string(bits)) {
            return bits;
        }
    }
    return std::nullopt;
}

}  // namespace invariants

// One channel's readings object; `format` is the line's "format" (empty when it has none).
inline void ExpectReadingInvariants(const nlohmann::json& channel, std::string_view format) {
    using invariants::IsNull;
    using invariants::NumberAt;
    SCOPED_TRACE("readings " + channel.dump() + (format.empty() ? "" : " of format " + std::string(format)));
    const std::optional<double> hz = NumberAt(channel, "fundamental_hz");
    const std::optional<double> dbfs = NumberAt(channel, "fundamental_dbfs");
    const std::optional<double> thd = NumberAt(channel, "thd_percent");
    const std::optional<double> thdn = NumberAt(channel, "thdn_percent");
    const std::optional<double> thdnDb = NumberAt(channel, "thdn_db");
    const std::optional<double> sinad = NumberAt(channel, "sinad_db");
    const std::optional<double> noise = NumberAt(channel, "noise_dbfs");
    const std::optional<double> enob = NumberAt(channel, "enob");

    if (!hz) {
        for (const char* key : {"fundamental_hz", "fundamental_dbfs", "thd_percent", "thdn_percent",
                                "thdn_db", "sinad_db", "snr_db", "enob"}) {
            EXPECT_TRUE(IsNull(channel, key)) << key << " has a value without a fundamental";
        }
    }
    bool anyHarmonic = false;
    if (const auto it = channel.find("harmonics_dbc"); it != channel.end() && it->is_array()) {
        for (const nlohmann::json& h : *it) {
            anyHarmonic = anyHarmonic || h.is_number();
        }
    }
    if (hz) {
        EXPECT_EQ(thd.has_value(), anyHarmonic) << "THD is null exactly when no harmonic was read";
    }
    if (thd && thdn) {
        EXPECT_GE(*thdn, *thd * (1.0 - 1e-5)) << "THD+N below THD";
    }
    if (thdn && noise && dbfs) {
        const double thdnPower = (*thdn / 100.0) * (*thdn / 100.0);
        const double noisePower = std::pow(10.0, (*noise - *dbfs) / 10.0);
        EXPECT_GE(thdnPower, noisePower * (1.0 - 1e-3)) << "THD+N below the noise alone";
    }
    EXPECT_EQ(sinad.has_value(), thdnDb.has_value()) << "SINAD and THD+N (dB): one null, not the other";
    if (sinad && thdnDb) {
        EXPECT_NEAR(*sinad, -*thdnDb, 0.0015) << "SINAD is not -THD+N";
    }
    if (thdn && thdnDb && *thdn > 0.0) {
        EXPECT_NEAR(20.0 * std::log10(*thdn / 100.0), *thdnDb, 0.001) << "THD+N in % and in dB differ";
    }
    if (const std::optional<int> bits = invariants::IntegerBits(format); bits && enob) {
        EXPECT_LE(*enob, *bits + 1.0) << "ENOB above the format's bits plus one";
    }
}

// Every channel's readings object in a parsed value (an object holding "thdn_db"), each with
// the "format" of the nearest object around it that gives one.
inline void ExpectReadingInvariantsIn(const nlohmann::json& value, std::string_view format = {}) {
    if (value.is_array()) {
        for (const nlohmann::json& element : value) {
            ExpectReadingInvariantsIn(element, format);
        }
        return;
    }
    if (!value.is_object()) {
        return;
    }
    std::string own(format);
    if (const auto it = value.find("format"); it != value.end() && it->is_string()) {
        own = it->get<std::string>();
    }
    if (value.contains("thdn_db")) {
        ExpectReadingInvariants(value, own);
    }
    for (const auto& [key, element] : value.items()) {
        ExpectReadingInvariantsIn(element, own);
    }
}

}  // namespace qm::test
