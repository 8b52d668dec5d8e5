#pragma once
// Overlaid curves shown on a sweep plot: each in its own colour (told apart also by people who
// see red and green alike), named in the legend, on the axes of their quantity (the response's
// gain in dB or THD in %, against frequency or level). And a stored measurement's own plot
// (both channels of its curve) as a PNG picture or an SVG drawing, for the command line.
// Window thread only.

#include <QByteArray>
#include <vector>

#include "app/library/LibraryOverlay.h"

namespace qm::views {
class SweepPlot;
}

namespace qm::app {

// `lastDashed`: the last curve (a difference) drawn dashed.
void ShowCurves(views::SweepPlot& plot, const std::vector<OverlayCurve>& curves, OverlayQuantity quantity,
                bool lastDashed);

// The measurement's curve by its kind: a response where it has one, else THD against
// frequency (a frequency sweep) or against level (a level sweep), left and right, on a plot
// of `width` x `height` pixels. Throws library::LibraryError when it has no curve.
QByteArray MeasurementPlot(const library::Measurement& measurement, bool svg, int width = 900,
                           int height = 450);

}  // namespace qm::app
