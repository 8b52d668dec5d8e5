#pragma once
// The values a test plan's limits judge: the readings of a step's measurement by name
// ("left.thd_percent", "bit_exact"), and the numeric columns of a sweep's rows. Plain C++.

#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/ChannelReadings.h"
#include "engine/PathCheck.h"
#include "measure/SweepRun.h"
#include "plans/TestPlan.h"

namespace qm::measure {

// std::monostate: the reading has no value (no tone, a harmonic outside the band).
using ReadingValue = std::variant<std::monostate, double, bool>;
using ReadingValues = std::map<std::string, ReadingValue>;

// "left.<name>" and "right.<name>" for each standard reading: fundamental_hz,
// fundamental_dbfs, h2_dbc to h9_dbc, thd_percent, noise_dbfs, thdn_percent, thdn_db,
// sinad_db, snr_db, enob, settled.
ReadingValues StandardReadingValues(const engine::ChannelReadings& left,
                                    const engine::ChannelReadings& right);

// sample_rate, latency_frames, bit_exact, truncated_to_bits (no value when no low bits are
// cut), resampled, drift_ppm, and "gain_db", "crosstalk_db", "dc_dbfs", "residual_db" with
// ".left" and ".right".
ReadingValues PathCheckValues(const engine::PathFindings& findings);

// A converter figure's values: "left.<name>" and "right.<name>" of a single figure
// (dynamic-range: tone_dbfs, thdn_db_a, dynamic_range_db_a, dynamic_range_db; idle-noise:
// noise_dbfs, noise_dbfs_a), a curve's figures of merit (crosstalk: worst_crosstalk_db;
// channel-match: max_gain_difference_db, max_phase_difference_deg; linearity:
// max_deviation_db).
ReadingValues FigureValues(Figure figure, const std::array<FigureChannel, 2>& channels,
                           const FigureSummary& summary);

// The readings a limit may name for a measurement (the sweeps have none).
std::vector<std::string> ReadingNames(StepMeasure measure);

// True when the measurement's reading `name` is true or false (left.settled, bit_exact,
// resampled), false when it is a number.
bool IsTruthReading(StepMeasure measure, const std::string& name);

// The numeric columns of a sweep row, in the order of the CSV: frequency_hz, level_dbfs,
// fundamental_dbfs, thd_percent, thdn_percent, snr_db, h2_dbc to h9_dbc. NaN: no value.
std::vector<std::pair<std::string, double>> RowNumbers(const SweepRow& row);
std::vector<std::string> RowColumnNames();

}  // namespace qm::measure
