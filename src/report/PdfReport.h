#pragma once
// The report written straight to a PDF file, without a dialog: one Letter page through the
// same PrintInformation as the printed report. The file appears whole or not at all (the
// safe file writer); an existing file of that name is replaced only by a complete report.

#include <QByteArray>
#include <functional>
#include <string>
#include <string_view>

#include "report/ReportReadings.h"

namespace qm::report {

// False, with `error` saying why in a few words, when the file cannot be written.
bool WritePdfReport(const std::string& path, const ReportReadings& readings, std::string_view date,
                    std::string& error);

// A PDF that `render` draws in memory (false: it could not), written to `path` through the
// safe file writer. False, with `error`, when the target is refused or the file cannot be
// written.
bool WritePdfFile(const std::string& path, const std::function<bool(QByteArray& pdf)>& render,
                  std::string& error);

}  // namespace qm::report
