/*
 * Checks printed analyser readings in two independent ways and reports each disagreement as a
 * sentence, so an empty list means agreement. CompareChannel holds one channel's figures to a
 * reference's ranges, while FigureFaults needs no reference and tests the figures against each
 * other. Both allow for the digits lost in printing, through Rounding or kDbRounding. Keys are
 * looked up with at(), which throws on a missing key, so absence ends the check instead of adding
 * a fault.
 */
#include "AnalyzeReferenceFigures.h"

#include <cmath>

namespace qm::test::analyze {
namespace {

constexpr double kDbRounding = 0.0005;  // half the last of 3 decimals

// Half a unit of the last digit that the program prints of a reading.
double Rounding(const std::string& key, double value) {
    if (key == "fundamental_hz") {
        return 0.00005;  // 4 decimals
    }
    if (key == "thd_percent" || key == "thdn_percent") {  // 6 significant digits
        // The allowance follows the value's decade: 12.3456 has floor(log10) 1, so its last digit
        // is 0.0001 and half of that is 0.00005. Zero is split off because its logarithm is not
        // finite.
        return value == 0.0 ? 0.0 : 0.5 * std::pow(10.0, std::floor(std::log10(std::fabs(value))) - 5.0);
    }
    return kDbRounding;
}

// Holds one printed reading to the reference's; returns the disagreement, empty when none.
std::string Compare(const std::string& key, const nlohmann::json& printed, const ExpectedReading& expected) {
    // A reading that the reference could not measure must be printed as null; even a plausible
    // number is a disagreement.
    if (!expected.measured) {
        return printed.is_null() ? std::string()
                                 : key + " is " + printed.dump() + ", not null (nothing to measure)";
    }
    if (!printed.is_number()) {
        return key + " is " + printed.dump() + ", the reference reads " + Figure(expected.value);
    }
    const double value = printed.get<double>();
    const double allowance = Rounding(key, value);
    // The range is widened at both ends, so a true value on its edge still passes after rounding.
    if (value >= expected.low - allowance && value <= expected.high + allowance) {
        return {};
    }
    return key + " is " + Figure(value) + ", the reference reads " + Figure(expected.value) + " (from " +
           Figure(expected.low) + " to " + Figure(expected.high) + "), off by " +
           Figure(value - expected.value);
}

}  // namespace

std::string Figure(double value) {
    std::ostringstream text;
    text.precision(9);
    text << value;
    return text.str();
}

std::vector<std::string> CompareChannel(const nlohmann::json& channel, const ExpectedReadings& e) {
    std::vector<std::string> faults;
    const auto check = [&](const char* key, const ExpectedReading& expected) {
        const std::string fault = Compare(key, channel.at(key), expected);
        if (!fault.empty()) {
            faults.push_back(fault);
        }
    };
    check("fundamental_hz", e.fundamentalHz);
    check("fundamental_dbfs", e.fundamentalDbfs);
    // Index 0 is the second harmonic, hence h + 2 in the label.
    for (int h = 0; h < qm::test::kReadingHarmonics; ++h) {
        const std::string fault =
            Compare("H" + std::to_string(h + 2) + " dBc", channel.at("harmonics_dbc").at(h),
                    e.harmonicsDbc[static_cast<std::size_t>(h)]);
        if (!fault.empty()) {
            faults.push_back(fault);
        }
    }
    check("thd_percent", e.thdPercent);
    check("noise_dbfs", e.noiseDbfs);
    check("thdn_percent", e.thdnPercent);
    check("thdn_db", e.thdnDb);
    check("sinad_db", e.sinadDb);
    check("snr_db", e.snrDb);
    check("enob", e.enob);
    return faults;
}

std::vector<std::string> FigureFaults(const nlohmann::json& channel, Format format) {
    std::vector<std::string> faults;
    // Without a fundamental these relations have nothing to refer to, so the channel passes here.
    if (!channel.at("fundamental_hz").is_number()) {
        return faults;
    }
    for (const char* key :
         {"fundamental_dbfs", "noise_dbfs", "thdn_percent", "thdn_db", "sinad_db", "snr_db", "enob"}) {
        if (!channel.at(key).is_number()) {
            faults.push_back(std::string(key) + " is null although a fundamental is measured");
        }
    }
    // Stop before the get<double>() calls below, which throw on null.
    if (!faults.empty()) {
        return faults;
    }
    const double f = channel.at("fundamental_dbfs").get<double>();
    const double n = channel.at("noise_dbfs").get<double>();
    const double snr = channel.at("snr_db").get<double>();
    // Three printed figures enter, each up to 0.0005 off, so the difference may reach 0.0015 dB.
    if (std::fabs(snr - (f - n)) > 3.0 * kDbRounding) {
        faults.push_back("SNR " + Figure(snr) + " dB is not the fundamental " + Figure(f) +
                         " dBFS less the noise " + Figure(n) + " dBFS");
    }
    double harmonicPower = 0.0;
    for (const nlohmann::json& h : channel.at("harmonics_dbc")) {
        // A null harmonic adds no power. Two at -40 dBc sum to 0.0002, whose root gives 1.41421 %.
        harmonicPower += h.is_number() ? std::pow(10.0, h.get<double>() / 10.0) : 0.0;
    }
    if (channel.at("thd_percent").is_number()) {
        // The harmonics' dBc carry 3 decimals: their power sum is known within 0.0005 dB.
        const double thd = channel.at("thd_percent").get<double>();
        const double fromHarmonics = 100.0 * std::sqrt(harmonicPower);
        // Near 1 % the harmonics' rounding allows about 0.000058 and THD's own last digit
        // 0.000005.
        const double allowed =
            fromHarmonics * (std::pow(10.0, kDbRounding / 20.0) - 1.0) + Rounding("thd_percent", thd);
        if (std::fabs(thd - fromHarmonics) > allowed) {
            faults.push_back("THD " + Figure(thd) + " % is not the RSS of the harmonics printed, " +
                             Figure(fromHarmonics) + " %");
        }
    }
    if (format == Format::k32f) {
        const double enob = channel.at("enob").get<double>();
        // Each 6.02 dB of level counts as one bit: a tone at -60.2 dBFS gives 25 + 1 + 10 = 36.
        const double ceiling = 25.0 + 1.0 + std::fabs(f) / 6.02;
        if (enob > ceiling + kDbRounding) {
            faults.push_back("ENOB " + Figure(enob) + " is above the " + Figure(ceiling) +
                             " bits of a float tone at " + Figure(f) + " dBFS");
        }
    }
    return faults;
}

}  // namespace qm::test::analyze
