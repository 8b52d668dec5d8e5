#pragma once
// The plots a sweep step shows in the plan's PDF report: its THD, then each other column that a
// limit of the step bounds, against frequency (a frequency sweep) or level (a level sweep);
// every bound of a row limit on the plot's column drawn across the rows it judges.

#include <vector>

#include "plans/PlanResults.h"
#include "report/PlanPdfReport.h"

namespace qm::app {

// Nothing for a step without rows.
std::vector<report::PlanReportPlot> StepPlots(const measure::StepResult& step);

}  // namespace qm::app
