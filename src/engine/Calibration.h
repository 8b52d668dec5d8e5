#pragma once
// Calibrated readings: a level in dB re a full-scale sine turned into volts, dBV, dBu and,
// across a load, watts, from the volts RMS that a full-scale sine gives at the card's input
// (or output). Plain C++.

#include "engine/ChannelReadings.h"

namespace qm::engine {

inline constexpr double kDbuReferenceVolts = 0.7746;  // 0 dBu: 1 mW into 600 ohms

struct CalibratedLevel {
    double vrms = kNoReading;
    double dbv = kNoReading;
    double dbu = kNoReading;
    double powerW = kNoReading;  // V^2 / load; no reading without a load
};

// True for a usable calibration value (volts at full scale, or a load): finite and above 0.
bool IsCalibrated(double value);

// The level `dbfs` (dB re a full-scale sine) on a side whose full-scale sine reads
// fullScaleVrms volts RMS, across loadOhms (not calibrated: no power). Every reading is NaN
// when the level is not finite or the side not calibrated.
CalibratedLevel CalibrateLevel(double dbfs, double fullScaleVrms, double loadOhms);

// The volts RMS of a full-scale sine, found from a voltmeter's reading of a sine that the
// card reads (or plays) at `dbfs`; NaN when the reading is not above 0 or the level not finite.
double FullScaleFromReading(double measuredVrms, double dbfs);

}  // namespace qm::engine
