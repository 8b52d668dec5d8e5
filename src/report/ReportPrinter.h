#pragma once
// The print dialog and the printer it sets up (the report device), as the print operation
// sees them. The Qt form is QtReportPrinter; tests drive the operation through it with
// real PDF output, or through a fake.

#include <functional>

#include "report/ReportSurface.h"

namespace qm::report {

class ReportPrinter {
  public:
    virtual ~ReportPrinter() = default;
    // Shows the print dialog; false when the user cancelled it. Nothing stays open then.
    virtual bool ShowPrintDialog() = 0;
    // The number of copies chosen in the dialog, at least 1.
    virtual int copies() const = 0;
    // Writes one document, copy number `copy` (1..copies()), on the chosen printer: `write`
    // draws its page. The document is ended whatever `write` returns. False when the
    // document could not be started, `write` failed or the printer reported an error.
    virtual bool PrintDocument(int copy, const std::function<bool(ReportSurface&)>& write) = 0;
    // Lets go of the chosen printer, so that the next dialog starts from the default printer.
    virtual void Release() = 0;
};

}  // namespace qm::report
