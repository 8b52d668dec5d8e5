#pragma once
// The Print command of the meter page: remembers the default printer, shows the print
// dialog, writes one document per copy chosen and makes the remembered printer the default
// again. A cancelled dialog prints nothing and restores nothing. A copy that fails shows
// "Printer Error." and the next copy and the restore still run. Window thread only.

#include <functional>
#include <string>

#include "common/UserMessages.h"
#include "report/PrinterSupport.h"
#include "report/ReportPrinter.h"
#include "report/ReportReadings.h"

namespace qm::report {

class PrintOperation {
  public:
    // The date line's text, "mmm dd, yyyy"; by default today's local date.
    using DateText = std::function<std::string()>;

    // All three must outlive the operation.
    PrintOperation(PrinterSupport& support, ReportPrinter& printer, UserMessages& messages,
                   DateText date = {});

    // Prints the readings as they stand now. Returns the number of copies written whole
    // (0 after a cancel).
    int Print(const ReportReadings& readings);

  private:
    PrinterSupport& support_;
    ReportPrinter& printer_;
    UserMessages& messages_;
    DateText date_;
};

}  // namespace qm::report
