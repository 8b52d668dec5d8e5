#pragma once
// The report's font: "courier new" at 12 points, or where that family is missing the
// fixed-pitch font the system's font matching puts in its place; never a proportional one,
// since the report's columns are counted in character cells.

#include <QFont>

namespace qm::report {

inline constexpr double kReportPointSize = 12.0;

QFont ReportFont();

}  // namespace qm::report
