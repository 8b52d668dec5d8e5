#pragma once
// The rows of a sweep as CSV text: a header line, then one line per point and channel.
// Plain C++.

#include <string>
#include <vector>

#include "measure/SweepRun.h"
#include "measure/SweptSine.h"
#include "settings/CalibrationSettings.h"

namespace qm::measure {

// The header line: the point, the channel and whether it settled, the standard readings'
// columns by their names in the one table (engine/ReadingNames.h), then the calibrated levels
// and the intermodulation readings.
std::string SweepCsvHeader();

// A reading without a value (a harmonic outside the band, no tone, no calibration of the
// channel, no load, no intermodulation pair) is an empty field. The calibrated columns come
// from the input's calibration; `imd_kind` is empty unless the sweep played a pair.
std::string SweepCsv(const std::vector<SweepRow>& rows, const settings::InputCalibration& calibration = {});

inline constexpr const char* kResponseCsvHeader =
    "frequency_hz,channel,gain_db,phase_deg,h2_dbc,h3_dbc,h4_dbc,h5_dbc";

// The stepped sweep's rows in the response's columns: the gain is the fundamental re the
// level played; a stepped sweep measures no phase.
std::vector<ResponsePoint> StepResponseRows(const std::vector<SweepRow>& rows);

// The dense response, one line per frequency and channel; no value, an empty field.
std::string ResponseCsv(const std::vector<ResponsePoint>& rows);

}  // namespace qm::measure
