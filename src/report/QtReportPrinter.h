#pragma once
// The report device through Qt: a QPrinter at the printer's resolution with the paper as
// its page, set up by the print dialog (CUPS printers and "Print to File (PDF)"). The copies
// the dialog asks for are read back and printed as separate documents, the printer itself
// told to make one each: a CUPS printer receives one job per copy; a file gets one file per
// copy, copy 1 under the chosen name and copy k beside it as "NAME (k).pdf" (never over an
// existing file).

#include <QString>
#include <functional>
#include <memory>

#include "report/ReportPrinter.h"

class QPrinter;
class QWidget;

namespace qm::report {

class QtReportPrinter : public ReportPrinter {
  public:
    // Shows a dialog for the printer and says whether the user accepted it.
    using Dialog = std::function<bool(QPrinter& printer)>;

    explicit QtReportPrinter(Dialog dialog);
    ~QtReportPrinter() override;

    // The platform's print dialog, modal over `parent`.
    static Dialog PrintDialog(QWidget* parent);

    bool ShowPrintDialog() override;
    int copies() const override { return copies_; }
    bool PrintDocument(int copy, const std::function<bool(ReportSurface&)>& write) override;
    void Release() override;

    // The printer between the dialog and Release; null otherwise.
    QPrinter* printer() const { return printer_.get(); }

  private:
    Dialog dialog_;
    std::unique_ptr<QPrinter> printer_;
    int copies_ = 1;
    QString outputFile_;  // the file chosen for "Print to File"; empty for a printer
};

// The file of copy `copy` when printing to `path`: `path` itself for copy 1, otherwise
// "STEM (copy).SUFFIX" beside it, or, when that exists, the first free
// "STEM (copy) (n).SUFFIX" from n = 2 on.
QString CopyFileName(const QString& path, int copy);

}  // namespace qm::report
