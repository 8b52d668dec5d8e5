#pragma once
// One plot of a plan's report drawn in its frame: a caption line with the channels' colours,
// the values' scale on the left (decades for a logarithmic one, round steps for a linear one),
// the curves of both channels, each limit as a dashed line over its range with its label at
// its right end (left of another label it would cover), and the x axis' first and last value
// below.

#include <QFont>
#include <QRectF>

#include "report/PlanPdfReport.h"

class QPainter;

namespace qm::report {

// The plot's height in inches, caption and axis labels included.
inline constexpr double kPlanPlotInches = 2.6;

// False when the plot has no value to draw (nothing is drawn then).
bool HasPlotValues(const PlanReportPlot& plot);

// Draws into `frame` (kPlanPlotInches high) at `dpi` device units an inch; `font` the small one.
void DrawPlanPlot(QPainter& painter, const QRectF& frame, const PlanReportPlot& plot, const QFont& font,
                  double dpi);

}  // namespace qm::report
