/*
 * Turns a widget into the bytes of a picture file by letting Qt write into a buffer in memory;
 * both functions give an empty array on failure.
 */
#include "app/library/PlotPicture.h"

#include <QBuffer>
#include <QPainter>
#include <QPixmap>
#include <QSvgGenerator>
#include <QWidget>

namespace qm::app {

QByteArray PlotPng(QWidget& widget) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!widget.grab().save(&buffer, "PNG")) {
        return {};
    }
    return png;
}

QByteArray PlotSvg(QWidget& widget, const QString& title) {
    QByteArray svg;
    QBuffer buffer(&svg);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(widget.size());
    generator.setViewBox(QRect(QPoint(0, 0), widget.size()));
    generator.setTitle(title);
    generator.setDescription(QStringLiteral("Drawn by QuillonMeter"));
    QPainter painter;
    if (!painter.begin(&generator)) {
        return {};
    }
    // Only the widget and its children are painted, without the window background that render
    // would add by default.
    widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    // The generator finishes its output when painting ends, so the bytes may be returned only
    // after this.
    if (!painter.end()) {
        return {};
    }
    return svg;
}

}  // namespace qm::app
