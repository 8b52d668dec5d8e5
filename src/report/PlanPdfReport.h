#pragma once
// A test plan's run as a PDF report: the plan's name, the date, the devices, the rate and the
// format, the table of steps with each limit, its value and PASS or FAIL, and a plot of each
// sweep's THD against frequency or level. Letter pages, as many as the table needs; written
// through the safe file writer, so the file appears whole or not at all.

#include <array>
#include <string>
#include <vector>

namespace qm::report {

struct PlanReportLimit {
    std::string limit;  // "left.thd_percent max 0.01"
    std::string value;  // "0.0021", "no value"
    bool pass = false;
};

// A sweep's THD per row, left and right, against its frequencies (Hz) or levels (dBFS).
struct PlanReportPlot {
    bool againstFrequency = true;
    std::vector<double> x;
    std::array<std::vector<double>, 2> thdPercent;  // NaN: no value
};

struct PlanReportStep {
    std::string name;
    std::string measure;
    bool pass = false;
    std::string error;  // not empty: the step could not run
    std::vector<PlanReportLimit> limits;
    bool hasPlot = false;
    PlanReportPlot plot;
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
    std::vector<PlanReportStep> steps;
};

// False, with `error` saying why in a few words, when the file cannot be written.
bool WritePlanPdfReport(const std::string& path, const PlanReport& report, std::string& error);

}  // namespace qm::report
