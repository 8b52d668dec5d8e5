/*
 * Drives a QPrinter from the dialog to Release, with one QPainter session per copy.
 * ShowPrintDialog must have succeeded before PrintDocument can work, since it creates the printer
 * and records the copy count and output file that the later calls use.
 */
#include "report/QtReportPrinter.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <algorithm>

#include "report/PainterSurface.h"

namespace qm::report {

QtReportPrinter::QtReportPrinter(Dialog dialog) : dialog_(std::move(dialog)) {}

// Defined here because destroying the unique_ptr needs the complete QPrinter type, which the
// header only declares.
QtReportPrinter::~QtReportPrinter() = default;

QtReportPrinter::Dialog QtReportPrinter::PrintDialog(QWidget* parent) {
    return [parent](QPrinter& printer) {
        QPrintDialog dialog(&printer, parent);
        // One page, no ranges to choose from.
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
        dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
        dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
        return dialog.exec() == QDialog::Accepted;
    };
}

bool QtReportPrinter::ShowPrintDialog() {
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // Puts the painter's origin at the paper's corner instead of inside the margins, so positions
    // in inches count from the paper's edge.
    printer_->setFullPage(true);
    printer_->setDocName(QStringLiteral("Quillon Meter report"));
    if (!dialog_ || !dialog_(*printer_)) {
        Release();
        return false;
    }
    copies_ = std::max(1, printer_->copyCount());
    // Every copy is a document of its own; the printer must not multiply each of them.
    printer_->setCopyCount(1);
    // Kept apart from the printer because PrintDocument overwrites the printer's own file name;
    // each copy's name must derive from the chosen one.
    outputFile_ = printer_->outputFileName();
    return true;
}

bool QtReportPrinter::PrintDocument(int copy, const std::function<bool(ReportSurface&)>& write) {
    if (!printer_) {
        return false;
    }
    if (!outputFile_.isEmpty()) {
        printer_->setOutputFileName(CopyFileName(outputFile_, copy));
    }
    QPainter painter;
    if (!painter.begin(printer_.get())) {
        return false;
    }
    bool written = false;
    {
        // The inner block destroys the surface before painter.end(), while the painter it draws
        // with is still active.
        PainterSurface surface(painter);
        written = write(surface);
    }
    const bool ended = painter.end();
    return written && ended && printer_->printerState() != QPrinter::Error &&
           printer_->printerState() != QPrinter::Aborted;
}

void QtReportPrinter::Release() {
    printer_.reset();
    copies_ = 1;
    outputFile_.clear();
}

QString CopyFileName(const QString& path, int copy) {
    if (copy <= 1) {
        return path;
    }
    // For "out/a.b.pdf" and copy 2, the base name "a.b" gives "out/a.b (2).pdf", and if that
    // exists, "out/a.b (2) (2).pdf".
    const QFileInfo info(path);
    const QString suffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    const QString stem = info.dir().filePath(info.completeBaseName()) + QStringLiteral(" (%1)").arg(copy);
    QString candidate = stem + suffix;
    for (int n = 2; QFileInfo::exists(candidate); ++n) {
        candidate = stem + QStringLiteral(" (%1)").arg(n) + suffix;
    }
    return candidate;
}

}  // namespace qm::report
