/*
 * Ties the page's print button and the window's print handler to one operation, so both routes end
 * in the same Print call.
 */
#include "app/window/PrintCommand.h"

#include <QPushButton>

#include "app/meter/MeterPage.h"
#include "app/window/MainWindow.h"

namespace qm::app {

// operation_ is built from support_ and printer_, so it must stay declared after them.
PrintCommand::PrintCommand(frmMain& window, UserMessages& messages, report::QtReportPrinter::Dialog dialog)
    : window_(window),
      printer_(dialog ? std::move(dialog) : report::QtReportPrinter::PrintDialog(&window)),
      readings_(window.meterPage(),
                [&page = window.meterPage()] { return std::string_view(page.levelCaption()); }),
      operation_(support_, printer_, messages) {
    window_.meterPage().SetPrintCommand([this] { operation_.Print(readings_); });
    window_.SetPrintHandler([&page = window_.meterPage()] { page.cmdPrint()->click(); });
}

// Empty handlers replace the lambdas before the members they use go.
PrintCommand::~PrintCommand() {
    window_.SetPrintHandler({});
    window_.meterPage().SetPrintCommand({});
}

}  // namespace qm::app
