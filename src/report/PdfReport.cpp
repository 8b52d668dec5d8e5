/*
 * Draws a report into memory and hands the finished bytes to the safe file writer. WritePdfReport
 * wraps the drawing in a callback; WritePdfFile checks the target, runs the callback, then writes
 * and commits. A failed drawing returns before the file writer is created.
 */
#include "report/PdfReport.h"

#include <QBuffer>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "common/SafeFileWriter.h"
#include "report/PainterSurface.h"
#include "report/PrintInformation.h"

namespace qm::report {

namespace {

// The page in memory first: the PDF writer reports no write errors of its own, the safe
// writer does.
bool RenderPdf(const ReportReadings& readings, std::string_view date, QByteArray& pdf) {
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // Without margins the drawing area is the full sheet, as PainterSurface expects: 10200 x 13200
    // units at 1200 per inch.
    writer.setPageLayout(
        QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    writer.setResolution(1200);
    writer.setTitle(QStringLiteral("Quillon Meter report"));
    writer.setCreator(QStringLiteral("QuillonMeter"));
    QPainter painter;
    if (!painter.begin(&writer)) {
        return false;
    }
    bool written = false;
    {
        PainterSurface surface(painter);
        written = PrintInformation(surface, readings, date);
    }
    // end() stands first so that the painter is ended even when the report was not written.
    return painter.end() && written;
}

}  // namespace

bool WritePdfReport(const std::string& path, const ReportReadings& readings, std::string_view date,
                    std::string& error) {
    return WritePdfFile(
        path, [&](QByteArray& pdf) { return RenderPdf(readings, date, pdf); }, error);
}

bool WritePdfFile(const std::string& path, const std::function<bool(QByteArray& pdf)>& render,
                  std::string& error) {
    // Only a SafeFileError becomes a false result; other exceptions, also those from `render`,
    // pass through.
    try {
        // A refused target is found before any drawing is done.
        SafeFileWriter::CheckTarget(path);
        QByteArray pdf;
        if (!render(pdf)) {
            error = path + ": the report could not be drawn";
            return false;
        }
        SafeFileWriter file(path);
        file.Write(std::string_view(pdf.constData(), static_cast<std::size_t>(pdf.size())));
        file.Commit();
        return true;
    } catch (const SafeFileError& failure) {
        error = failure.what();
        return false;
    }
}

}  // namespace qm::report
