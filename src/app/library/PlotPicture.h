#pragma once
// A widget's drawing as a picture file's bytes: a PNG of its pixels as they show, or an SVG
// drawing of the same painting (Qt SVG's generator: lines and curves as paths, texts as text),
// at the widget's size. Window thread only.

#include <QByteArray>
#include <QString>

class QWidget;

namespace qm::app {

// Empty when the picture cannot be made.
QByteArray PlotPng(QWidget& widget);
QByteArray PlotSvg(QWidget& widget, const QString& title);

}  // namespace qm::app
