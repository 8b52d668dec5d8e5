#pragma once
// A stored measurement written out again, each file through the safe file writer:
//   csv  one of its tables as the program wrote it (the first, or the one named)
//   frd  its response of one channel as "frequency magnitude_db phase_deg" lines, which
//        loudspeaker and crossover tools read; only where the phase was measured (a swept sine)
//   wav  one of its impulse responses (harmonic 1 the linear one, 2 to 5 the harmonic ones),
//        every channel stored, as a 32-bit float WAV file at the measurement's rate
// Throws LibraryError when the measurement has nothing of the kind, SafeFileError when the
// file cannot be written (nothing is written then).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "library/Measurement.h"

namespace qm::library {

enum class ExportFormat { kCsv, kFrd, kWav };

struct ExportRequest {
    ExportFormat format = ExportFormat::kCsv;
    std::string table;          // csv: empty the first table
    std::int32_t channel = 0;   // frd: 0 left, 1 right
    std::int32_t harmonic = 1;  // wav
};

std::optional<ExportFormat> ParseExportFormat(std::string_view name);

// The text of the csv and frd forms and the bytes of the wav one (what ExportMeasurement writes).
std::string CsvText(const Measurement& measurement, const ExportRequest& request);
std::string FrdText(const Measurement& measurement, const ExportRequest& request);
std::string WavBytes(const Measurement& measurement, const ExportRequest& request);
// The bytes of the form the request names.
std::string ExportBytes(const Measurement& measurement, const ExportRequest& request);

void ExportMeasurement(const Measurement& measurement, const ExportRequest& request, const std::string& path);

// The listed measurements as CSV for a spreadsheet, a row each: id, kind, created_utc, station,
// name, notes, dut_serial, operator, passed (true, false or empty), parent_id, and from the
// context sample_rate, format, program_version, output and input (the devices); a text with a
// comma, a quote or a line break in quotes (RFC 4180).
std::string ListCsv(const std::vector<Measurement>& list);

}  // namespace qm::library
