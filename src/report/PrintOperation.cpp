/*
 * Runs one print command from the dialog to the release of the printer, passing each copy's
 * surface to PrintInformation. The default printer is saved before the dialog opens, and then
 * either forgotten on cancel or restored after the last copy.
 */
#include "report/PrintOperation.h"

#include "report/PrintInformation.h"
#include "report/ReportLines.h"

namespace qm::report {

PrintOperation::PrintOperation(PrinterSupport& support, ReportPrinter& printer, UserMessages& messages,
                               DateText date)
    : support_(support),
      printer_(printer),
      messages_(messages),
      date_(date ? std::move(date) : DateText(TodayText)) {}

int PrintOperation::Print(const ReportReadings& readings) {
    support_.SaveDefaultPrinter();
    if (!printer_.ShowPrintDialog()) {
        support_.ForgetDefaultPrinter();
        return 0;
    }
    // Taken once before the loop, so that copies printed across midnight still carry the same
    // date.
    const std::string date = date_();
    int whole = 0;
    for (int copy = 1; copy <= printer_.copies(); ++copy) {
        const bool printed = printer_.PrintDocument(
            copy, [&](ReportSurface& surface) { return PrintInformation(surface, readings, date); });
        if (printed) {
            ++whole;
        } else {
            messages_.Show("Printer Error.", MessageIcon::kInformation, MessageButtons::kOk);
        }
    }
    support_.RestoreDefaultPrinter();
    printer_.Release();
    return whole;
}

}  // namespace qm::report
