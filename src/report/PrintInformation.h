#pragma once
// Writes one copy of the measurement report on a surface and leaves the document open: the
// caller ends it. `date` is the text of the date line ("Dec 08, 2026").

#include <string_view>

#include "report/ReportReadings.h"
#include "report/ReportSurface.h"

namespace qm::report {

// False when the surface failed; the rest of the copy is then not written.
bool PrintInformation(ReportSurface& surface, const ReportReadings& readings, std::string_view date);

}  // namespace qm::report
