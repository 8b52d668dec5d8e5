/*
 * Draws report text with a painter, turning inches and tab cells into device units. The
 * constructor sets the font and derives the scales once. Text draws on the current line without
 * leaving it and NewLine moves down, so several Text calls can fill one line.
 */
#include "report/PainterSurface.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QPrinter>

#include "report/ReportFont.h"
#include "report/ReportLines.h"

namespace qm::report {

PainterSurface::PainterSurface(QPainter& painter) : painter_(painter) {
    QPaintDevice* device = painter_.device();
    // Without a device the painter is inactive, so the scales keep their defaults and Text returns
    // false.
    if (device == nullptr) {
        return;
    }
    // A font made for the device, so that 12 points are 12 points at the printer's resolution.
    const QFont font(ReportFont(), device);
    painter_.setFont(font);
    painter_.setPen(Qt::black);
    xPerInch_ = device->width() / kPageWidthInches;
    yPerInch_ = device->height() / kPageHeightInches;
    const QFontMetricsF metrics(font, device);
    cellWidth_ = metrics.horizontalAdvance(QLatin1Char('0'));
    lineSpacing_ = metrics.lineSpacing();
    ascent_ = metrics.ascent();
    top_ = kTopInches * yPerInch_;
}

bool PainterSurface::Text(double inches, std::string_view text) {
    if (DeviceFailed()) {
        return false;
    }
    const double left = inches * xPerInch_;
    for (const TabRun& run : TabRuns(text)) {
        // drawText takes the baseline, hence the ascent below the line's top.
        painter_.drawText(QPointF(left + run.cell * cellWidth_, top_ + ascent_),
                          QString::fromUtf8(run.text.data(), static_cast<qsizetype>(run.text.size())));
    }
    return !DeviceFailed();
}

bool PainterSurface::NewLine() {
    top_ += lineSpacing_;
    return !DeviceFailed();
}

bool PainterSurface::DeviceFailed() const {
    if (!painter_.isActive()) {
        return true;
    }
    // For a PDF writer the cast gives null, and only the painter's own state counts.
    const auto* printer = dynamic_cast<const QPrinter*>(painter_.device());
    return printer != nullptr &&
           (printer->printerState() == QPrinter::Error || printer->printerState() == QPrinter::Aborted);
}

}  // namespace qm::report
