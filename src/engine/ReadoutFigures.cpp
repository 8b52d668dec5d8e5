/*
 * Formats one channel's readings as short texts with units. MakeReadoutFigures picks the unit and
 * the number of decimals, and every figure ends in Fixed, which puts "-" in place of a value that
 * is not finite. The level passes through the calibration first.
 */
#include "engine/ReadoutFigures.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "engine/Calibration.h"

namespace qm::engine {
namespace {

// `value` with `decimals` decimals, then a blank and the unit; "-" when it is not finite.
std::string Fixed(double value, int decimals, const char* unit) {
    if (!std::isfinite(value)) {
        return "-";
    }
    // A value too long for the buffer makes to_chars report an error and also shows as "-".
    char text[64];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text - 1, value, std::chars_format::fixed, decimals);
    if (error != std::errc()) {
        return "-";
    }
    return std::string(text, end) + " " + unit;
}

// A percentage with four figures after the point below 10 %, three from there on.
std::string Percent(double percent) {
    // The choice is made before rounding, so 9.99996 still gets four decimals and reads "10.0000
    // %".
    return Fixed(percent, std::abs(percent) < 10.0 ? 4 : 3, "%");
}

// Percent re the fundamental as dB: 20 log10(percent / 100).
double PercentToDb(double percent) {
    // 0.1 % gives -60 dB. Zero, negative and NaN percentages have no usable logarithm and become
    // kNoReading.
    return percent > 0.0 ? 20.0 * std::log10(percent / 100.0) : kNoReading;
}

}  // namespace

const char* UnitName(DistortionUnit unit) {
    return unit == DistortionUnit::kDb ? "dB" : "%";
}

const char* UnitName(LevelUnit unit) {
    switch (unit) {
        case LevelUnit::kDbv:
            return "dBV";
        case LevelUnit::kDbu:
            return "dBu";
        case LevelUnit::kVolts:
            return "V";
        case LevelUnit::kDbfs:
            break;
    }
    // Reached by kDbfs, and by any value outside the enumerators.
    return "dBFS";
}

ReadoutFigures MakeReadoutFigures(const ChannelReadings& readings, double fullScaleVrms,
                                  DistortionUnit distortion, LevelUnit level) {
    ReadoutFigures figures;
    if (distortion == DistortionUnit::kDb) {
        figures.thd = Fixed(PercentToDb(readings.thdPercent), 1, "dB");
        figures.thdn = Fixed(PercentToDb(readings.thdnPercent), 1, "dB");
    } else {
        figures.thd = Percent(readings.thdPercent);
        figures.thdn = Percent(readings.thdnPercent);
    }
    const CalibratedLevel volts = CalibrateLevel(readings.fundamentalDbfs, fullScaleVrms, 0.0);
    // Without a calibration the volts mean nothing, so the requested unit gives way to dBFS before
    // the switch reads them.
    if (!IsCalibrated(fullScaleVrms)) {
        level = LevelUnit::kDbfs;
    }
    switch (level) {
        case LevelUnit::kDbv:
            figures.level = Fixed(volts.dbv, 2, "dBV");
            break;
        case LevelUnit::kDbu:
            figures.level = Fixed(volts.dbu, 2, "dBu");
            break;
        case LevelUnit::kVolts: {
            // Four significant figures, from microvolts to tens of volts.
            const double v = volts.vrms;
            // Decimals follow the decade: 12.34 V has floor(log10) 1 and gets 2, 0.01234 V has -2
            // and gets 5. Zero and non-finite values skip the logarithm, whose result could not be
            // converted to an int.
            const int decimals = std::isfinite(v) && v > 0.0
                                     ? std::max(0, 3 - static_cast<int>(std::floor(std::log10(v))))
                                     : 4;
            // The cap of 9 is reached at 1 microvolt; smaller levels show fewer than four
            // significant figures.
            figures.level = Fixed(v, std::min(decimals, 9), "V");
            break;
        }
        case LevelUnit::kDbfs:
            figures.level = Fixed(readings.fundamentalDbfs, 2, "dBFS");
            break;
    }
    figures.frequency = Fixed(readings.fundamentalHz, 1, "Hz");
    return figures;
}

}  // namespace qm::engine
