/*
 * Converts levels to volts through the ratio 10^(dbfs / 20), and inverts it to find the full-scale
 * voltage; unusable input yields NaN.
 */
#include "engine/Calibration.h"

#include <cmath>

namespace qm::engine {

bool IsCalibrated(double value) {
    return std::isfinite(value) && value > 0.0;
}

CalibratedLevel CalibrateLevel(double dbfs, double fullScaleVrms, double loadOhms) {
    CalibratedLevel level;
    if (!std::isfinite(dbfs) || !IsCalibrated(fullScaleVrms)) {
        return level;
    }
    level.vrms = fullScaleVrms * std::pow(10.0, dbfs / 20.0);
    // An extreme level can underflow to 0 V, whose logarithm is -infinity, or overflow; either
    // discards every reading.
    if (!(level.vrms > 0.0) || !std::isfinite(level.vrms)) {
        return {};
    }
    level.dbv = 20.0 * std::log10(level.vrms);
    level.dbu = 20.0 * std::log10(level.vrms / kDbuReferenceVolts);
    if (IsCalibrated(loadOhms)) {
        level.powerW = level.vrms * level.vrms / loadOhms;
    }
    return level;
}

double FullScaleFromReading(double measuredVrms, double dbfs) {
    if (!IsCalibrated(measuredVrms) || !std::isfinite(dbfs)) {
        return kNoReading;
    }
    // For example, 0.5 V measured at -20 dB gives 0.5 / 0.1 = 5 V.
    const double fullScale = measuredVrms / std::pow(10.0, dbfs / 20.0);
    return IsCalibrated(fullScale) ? fullScale : kNoReading;
}

}  // namespace qm::engine
