/*
 * Tests one channel's readings for agreement with each other and returns each contradiction as a
 * sentence. ReadingInvariantFaults works in stages: presence and type of the readings, then which
 * of them may be null, then the arithmetic between them. The arithmetic is reached only without
 * faults, since it reads values that the earlier stages have established as numbers. Its
 * comparisons allow for the rounding of the printed figures, and EnobCeiling supplies the limit
 * for the last one.
 */
#include "support/ReadingInvariants.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace qm::test {
namespace {

constexpr double kDbRounding = 0.0005;  // half the last of 3 decimals

// Half a unit of the 6th significant digit of `value`.
double PercentRounding(double value) {
    if (value == 0.0) {
        return 0.0;
    }
    // For 1.23456 the exponent is 0, so the sixth digit is worth 0.00001 and the result is
    // 0.000005.
    return 0.5 * std::pow(10.0, std::floor(std::log10(std::fabs(value))) - 5.0);
}

// Ten digits, as the stream's default of six could print two differing figures alike.
std::string Figure(double value) {
    std::ostringstream text;
    text.precision(10);
    text << value;
    return text.str();
}

}  // namespace

// An integer format is bounded by its bits plus one. A float's step shrinks with the level, so
// each 6.02 dB away from full scale adds a bit: 32f at -60.2 dBFS gives 25 + 1 + 10 = 36. An
// unknown format gives infinity, which no reading exceeds.
double EnobCeiling(std::string_view format, double fundamentalDbfs) {
    const bool floating = format == "32f" || format == "64f";
    const double bits = format == "8"     ? 8.0
                        : format == "16"  ? 16.0
                        : format == "24"  ? 24.0
                        : format == "32"  ? 32.0
                        : format == "32f" ? 25.0  // 24-bit significand and sign
                        : format == "64f" ? 54.0
                                          : std::numeric_limits<double>::infinity();
    const double levelBits = floating ? std::fabs(fundamentalDbfs) / 6.02 : 0.0;
    return bits + 1.0 + levelBits;
}

std::vector<std::string> ReadingInvariantFaults(const nlohmann::json& channel, std::string_view format) {
    std::vector<std::string> faults;
    const auto fault = [&faults](const std::string& text) { faults.push_back(text); };
    if (!channel.is_object()) {
        fault("the channel's readings are not an object");
        return faults;
    }
    // True only for a number. Null returns false without a fault, since whether null is right
    // depends on the other readings, tested further down.
    const auto numberOrNull = [&](const char* key) {
        if (!channel.contains(key)) {
            fault(std::string(key) + " is missing");
            return false;
        }
        const nlohmann::json& v = channel.at(key);
        if (!v.is_null() && !v.is_number()) {
            fault(std::string(key) + " is neither a number nor null");
            return false;
        }
        return v.is_number();
    };
    const auto get = [&](const char* key) { return channel.at(key).get<double>(); };
    const char* const kKeys[] = {"fundamental_hz", "fundamental_dbfs", "thd_percent",
                                 "noise_dbfs",     "thdn_percent",     "thdn_db",
                                 "sinad_db",       "snr_db",           "enob"};
    // Runs parallel to kKeys; the index tests below rely on that order, with 0 the fundamental's
    // frequency, 2 THD and 3 the noise.
    bool has[9] = {};
    for (int i = 0; i < 9; ++i) {
        has[i] = numberOrNull(kKeys[i]);
    }
    if (!faults.empty()) {
        return faults;
    }
    const bool tone = has[0];
    const bool thd = has[2];
    if (!channel.contains("harmonics_dbc") || !channel.at("harmonics_dbc").is_array() ||
        channel.at("harmonics_dbc").size() != 8) {
        fault("harmonics_dbc is not an array of 8 (harmonics 2 to 9)");
        return faults;
    }
    int harmonicsMeasured = 0;
    double harmonicPower = 0.0;
    for (const nlohmann::json& h : channel.at("harmonics_dbc")) {
        if (h.is_number()) {
            ++harmonicsMeasured;
            // Harmonics add as powers: -40 dBc contributes 0.0001.
            harmonicPower += std::pow(10.0, h.get<double>() / 10.0);
        } else if (!h.is_null()) {
            fault("a harmonic is neither a number nor null");
        }
    }

    // Only the noise, index 3, can be a number without a tone.
    if (!tone) {
        for (int i = 1; i < 9; ++i) {
            if (i != 3 && has[i]) {
                fault(std::string(kKeys[i]) + " is a number without a fundamental");
            }
        }
        if (harmonicsMeasured > 0) {
            fault("a harmonic is a number without a fundamental");
        }
        return faults;
    }
    // THD, index 2, is left to the next test: it may be null beside a tone when no harmonic was
    // measured.
    for (int i = 1; i < 9; ++i) {
        if (i != 2 && !has[i]) {
            fault(std::string(kKeys[i]) + " is null although a fundamental is measured");
        }
    }
    if (thd != (harmonicsMeasured > 0)) {
        fault(thd ? "thd_percent is " + Figure(get("thd_percent")) + " but no harmonic is in the band"
                  : std::string("thd_percent is null although harmonics are measured"));
    }
    if (!faults.empty()) {
        return faults;
    }
    const double f = get("fundamental_dbfs");
    const double n = get("noise_dbfs");
    const double tp = get("thdn_percent");
    const double td = get("thdn_db");
    const double s = get("sinad_db");
    const double r = get("snr_db");
    const double e = get("enob");
    if (thd) {
        const double t = get("thd_percent");
        if (tp < t - PercentRounding(t) - PercentRounding(tp)) {
            fault("THD+N " + Figure(tp) + " % is below THD " + Figure(t) + " %");
        }
        // The harmonics' dBc carry 3 decimals: their power sum is known within 0.0005 dB.
        const double fromHarmonics = 100.0 * std::sqrt(harmonicPower);
        // Two harmonics at -40 dBc sum to 0.0002, whose root gives 1.41421 %. The slack is 0.0005
        // dB as a ratio, about 0.0000576 of that figure, plus the rounding of the printed THD.
        const double allowed =
            fromHarmonics * (std::pow(10.0, kDbRounding / 20.0) - 1.0) + PercentRounding(t);
        if (std::fabs(t - fromHarmonics) > allowed) {
            fault("THD " + Figure(t) + " % is not the RSS of the harmonics printed, " +
                  Figure(fromHarmonics) + " %");
        }
    }
    // Noise relative to the fundamental is n - f: -100 dBFS under a tone at -3 dBFS is -97 dB.
    // Three rounded figures enter, hence three times the rounding.
    if (td < n - f - 3.0 * kDbRounding) {
        fault("THD+N " + Figure(td) + " dB is below the noise alone, " + Figure(n - f) + " dB");
    }
    const double fromPercent = 20.0 * std::log10(tp / 100.0);
    // Converts the percentage's rounding to dB: at 1 % it is 0.000005, or about 0.00004 dB.
    const double percentRoundingDb = 20.0 * std::log10(1.0 + PercentRounding(tp) / tp);
    if (std::fabs(fromPercent - td) > kDbRounding + percentRoundingDb) {
        fault("THD+N " + Figure(tp) + " % and " + Figure(td) + " dB are not one figure");
    }
    if (std::fabs(s + td) > 2.0 * kDbRounding) {
        fault("SINAD " + Figure(s) + " dB is not -THD+N, " + Figure(-td) + " dB");
    }
    if (std::fabs(r - (f - n)) > 3.0 * kDbRounding) {
        fault("SNR " + Figure(r) + " dB is not the fundamental " + Figure(f) + " dBFS less the noise " +
              Figure(n) + " dBFS");
    }
    const double ceiling = EnobCeiling(format, f);
    // For format 16 the limit is 17, plus the rounding.
    if (e > ceiling + kDbRounding) {
        fault("ENOB " + Figure(e) + " is above the " + Figure(ceiling) +
              " bits that the format's bits plus one allow");
    }
    return faults;
}

}  // namespace qm::test
