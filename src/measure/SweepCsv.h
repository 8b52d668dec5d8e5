#pragma once
// The rows of a sweep as CSV text: a header line, then one line per point and channel.
// Plain C++.

#include <string>
#include <vector>

#include "measure/SweepRun.h"
#include "measure/SweptSine.h"

namespace qm::measure {

inline constexpr const char* kSweepCsvHeader =
    "frequency_hz,level_dbfs,channel,settled,fundamental_dbfs,thd_percent,thdn_percent,snr_db,"
    "h2_dbc,h3_dbc,h4_dbc,h5_dbc,h6_dbc,h7_dbc,h8_dbc,h9_dbc";

// A reading without a value (a harmonic outside the band, no tone) is an empty field.
std::string SweepCsv(const std::vector<SweepRow>& rows);

inline constexpr const char* kResponseCsvHeader =
    "frequency_hz,channel,gain_db,phase_deg,h2_dbc,h3_dbc,h4_dbc,h5_dbc";

// The stepped sweep's rows in the response's columns: the gain is the fundamental re the
// level played; a stepped sweep measures no phase.
std::vector<ResponsePoint> StepResponseRows(const std::vector<SweepRow>& rows);

// The dense response, one line per frequency and channel; no value, an empty field.
std::string ResponseCsv(const std::vector<ResponsePoint>& rows);

}  // namespace qm::measure
