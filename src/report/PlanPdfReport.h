#pragma once
// A test plan's run as a PDF report: the plan's name, the date, the devices, the rate and the
// format, the table of steps with each limit, its value and PASS or FAIL, and the plots of each
// sweep (its THD and every column a limit bounds, against frequency or level) with the limits
// drawn across them. A4 or Letter pages (the locale's, LocalePaper.h), as many as the table
// needs; a plot never runs across two pages. Written through the safe file writer, so the file
// appears whole or not at all.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "report/LocalePaper.h"

namespace qm::report {

struct PlanReportLimit {
    std::string limit;  // "left.thd_percent max 0.01"
    std::string value;  // "0.0021", "no value"
    bool pass = false;
};

// A bound drawn across a plot as a line at `value`, from `from` to `to` along the plot's x
// (Hz or dBFS; left out: the plot's edge), with its label beside it: above the line for an
// upper bound, below it for a lower one (outside what the bound allows).
struct PlanReportLimitLine {
    double value = 0.0;
    std::optional<double> from;
    std::optional<double> to;
    std::string label;  // "max 0.5 %", "left min -21 dBFS"
    bool pass = true;
    bool lower = false;  // a lower bound (min)
};

// One column of a sweep's rows, left and right, against its frequencies (Hz) or levels (dBFS).
struct PlanReportPlot {
    bool againstFrequency = true;
    std::string quantity = "THD";  // the caption's name of the column
    std::string unit = "%";
    bool logarithmic = true;  // the values on a logarithmic scale (the percentages)
    std::vector<double> x;
    std::array<std::vector<double>, 2> values;  // NaN: no value
    std::vector<PlanReportLimitLine> limits;
};

struct PlanReportStep {
    std::string name;
    std::string measure;
    bool pass = false;
    std::string error;  // not empty: the step could not run
    std::vector<PlanReportLimit> limits;
    std::vector<PlanReportPlot> plots;
};

struct PlanReport {
    std::string planName;
    std::string date;
    std::string inputDevice;
    std::string outputDevice;
    std::string rateAndFormat;  // "48000 Hz, 16-bit"
    std::string timeZone;       // of the date: "UTC+01:00 (Europe/Berlin)"
    std::string dut;            // the device under test's serial; empty: not given
    std::string op;             // the operator; empty: not given
    std::string programVersion;
    bool pass = false;
    Paper paper = Paper::kA4;
    std::vector<PlanReportStep> steps;
};

// False, with `error` saying why in a few words, when the file cannot be written.
bool WritePlanPdfReport(const std::string& path, const PlanReport& report, std::string& error);

}  // namespace qm::report
