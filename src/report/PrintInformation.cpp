/*
 * Walks the lines built by ReportLines and sends each piece, then a line break, to the surface;
 * the first failed call stops the copy and returns false.
 */
#include "report/PrintInformation.h"

#include "report/ReportLines.h"

namespace qm::report {

bool PrintInformation(ReportSurface& surface, const ReportReadings& readings, std::string_view date) {
    for (const ReportLine& line : ReportLines(readings, date)) {
        for (const ReportPiece& piece : line) {
            if (!surface.Text(piece.inches, piece.text)) {
                return false;
            }
        }
        if (!surface.NewLine()) {
            return false;
        }
    }
    return true;
}

}  // namespace qm::report
