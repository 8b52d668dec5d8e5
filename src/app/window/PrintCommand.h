#pragma once
// The Print command of the meter page in the program: cmdPrint runs the print operation with
// the platform's print dialog over the window and the CUPS default printer kept as it was;
// File > Print presses cmdPrint. Made after the window and destroyed before it; while it
// lives, the window's Print button and menu entry are connected to it. Window thread only.

#include <memory>

#include "common/UserMessages.h"
#include "report/ControlsReadings.h"
#include "report/CupsPrinterSupport.h"
#include "report/PrintOperation.h"
#include "report/QtReportPrinter.h"

namespace qm::app {

class frmMain;

class PrintCommand {
  public:
    // `dialog` replaces the platform's print dialog (tests); `messages` shows "Printer Error.".
    PrintCommand(frmMain& window, UserMessages& messages, report::QtReportPrinter::Dialog dialog = {});
    ~PrintCommand();
    PrintCommand(const PrintCommand&) = delete;
    PrintCommand& operator=(const PrintCommand&) = delete;

    // The readings of the meter page as the report reads them.
    const report::ReportReadings& readings() const { return readings_; }

  private:
    frmMain& window_;
    report::CupsPrinterSupport support_;
    report::QtReportPrinter printer_;
    report::ControlsReadings readings_;
    report::PrintOperation operation_;
};

}  // namespace qm::app
