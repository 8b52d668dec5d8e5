#pragma once
// The rows of a sweep as CSV text: a header line, then one line per point and channel.
// Plain C++.

#include <string>
#include <vector>

#include "measure/SweepRun.h"
#include "settings/CalibrationSettings.h"

namespace qm::measure {

inline constexpr const char* kSweepCsvHeader =
    "frequency_hz,level_dbfs,channel,settled,fundamental_dbfs,thd_percent,thdn_percent,snr_db,"
    "h2_dbc,h3_dbc,h4_dbc,h5_dbc,h6_dbc,h7_dbc,h8_dbc,h9_dbc,"
    "fundamental_vrms,fundamental_dbv,fundamental_dbu,power_w,"
    "imd_kind,imd_f1_hz,imd_f2_hz,imd_percent,imd_db,d2_percent,d2_db,d3_percent,d3_db";

// A reading without a value (a harmonic outside the band, no tone, no calibration of the
// channel, no load, no intermodulation pair) is an empty field. The calibrated columns come
// from the input's calibration; `imd_kind` is empty unless the sweep played a pair.
std::string SweepCsv(const std::vector<SweepRow>& rows, const settings::InputCalibration& calibration = {});

}  // namespace qm::measure
