/*
 * Turns the rows of one sweep step into plots for the PDF report. StepPlots picks the columns, and
 * PlotOf builds one plot for each of them. PlotOf takes the name, unit and scale from LookOf,
 * sorts the rows' values into a list per channel, and adds a line for each bound of the row limits
 * on that column. Nothing is kept between calls.
 */
#include "app/plan/PlanReportPlots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <variant>

namespace qm::app {

namespace {

// How a column is named and scaled on its plot; the two percent columns ask for a logarithmic
// scale.
struct ColumnLook {
    std::string quantity;
    std::string unit;
    bool logarithmic = false;
};

ColumnLook LookOf(const std::string& column) {
    if (column == "thd_percent") {
        return {"THD", "%", true};
    }
    if (column == "thdn_percent") {
        return {"THD+N", "%", true};
    }
    if (column == "fundamental_dbfs") {
        return {"Fundamental", "dBFS", false};
    }
    if (column == "snr_db") {
        return {"SNR", "dB", false};
    }
    if (column == "frequency_hz") {
        return {"Frequency", "Hz", false};
    }
    if (column == "level_dbfs") {
        return {"Level", "dBFS", false};
    }
    // The harmonics' columns, "h2_dbc" to "h9_dbc".
    if (column.size() > 5 && column.front() == 'h' && column.ends_with("_dbc")) {
        // The digits between "h" and "_dbc": "h2_dbc" has 6 characters, so one is taken from
        // position 1, giving "H2". The size test above ensures there is at least one.
        return {"H" + column.substr(1, column.size() - 5), "dBc", false};
    }
    // An unknown column goes by its own name without a unit, and its limit labels then end at the
    // number.
    return {column, "", false};
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

report::PlanReportPlot PlotOf(const measure::StepResult& step, const std::string& column) {
    report::PlanReportPlot plot;
    const ColumnLook look = LookOf(column);
    plot.quantity = look.quantity;
    plot.unit = look.unit;
    plot.logarithmic = look.logarithmic;
    plot.againstFrequency = step.measure == measure::StepMeasure::kFrequencySweep;
    for (const measure::SweepRow& row : step.rows) {
        // Only channel 0 adds to x, or a point measured on two channels would stand there twice.
        if (row.channel == 0) {
            plot.x.push_back(plot.againstFrequency ? row.point.frequencyHz : row.point.levelDbfs);
        }
        // A row without this column still adds a value, NaN, so later values of its channel keep
        // their place against x.
        double value = NAN;
        for (const auto& [name, number] : measure::RowNumbers(row)) {
            if (name == column) {
                value = number;
            }
        }
        plot.values[static_cast<std::size_t>(row.channel)].push_back(value);
    }
    for (const measure::LimitResult& result : step.limits) {
        const auto* limit = std::get_if<measure::RowLimit>(&result.limit);
        if (limit == nullptr || limit->column != column) {
            continue;
        }
        // Against level the rows' frequency is the sweep's one: a range without it judges none.
        std::optional<double> from;
        std::optional<double> to;
        if (plot.againstFrequency) {
            from = limit->fromHz;
            to = limit->toHz;
        } else if (std::none_of(step.rows.begin(), step.rows.end(), [&](const measure::SweepRow& row) {
                       const double hz = row.point.frequencyHz;
                       return (!limit->fromHz || hz >= *limit->fromHz) &&
                              (!limit->toHz || hz <= *limit->toHz);
                   })) {
            continue;
        }
        // With channel 0, a max of 0.01 and the THD column the label reads "left max 0.01 %"; a
        // limit without a channel gets no side.
        const std::string side = !limit->channel ? "" : *limit->channel == 0 ? "left " : "right ";
        const std::string unit = look.unit.empty() ? "" : " " + look.unit;
        // A limit of two bounds that fails has failed at the one its worst value lies past.
        const double* worst = std::get_if<double>(&result.value);
        for (const bool isMax : {true, false}) {
            const std::optional<double>& bound = isMax ? limit->max : limit->min;
            if (!bound) {
                continue;
            }
            // With min -3, max 1 and a worst value of 1.4, the max line is marked failed and the
            // min line passed, since 1.4 >= -3. A failed result with a note, or without a number,
            // fails both.
            const bool pass = result.pass || (worst != nullptr && result.note.empty() &&
                                              (isMax ? *worst <= *bound : *worst >= *bound));
            plot.limits.push_back(
                {*bound, from, to, side + (isMax ? "max " : "min ") + Number(*bound) + unit, pass, !isMax});
        }
    }
    return plot;
}

}  // namespace

std::vector<report::PlanReportPlot> StepPlots(const measure::StepResult& step) {
    std::vector<report::PlanReportPlot> plots;
    if (step.rows.empty()) {
        return plots;
    }
    // THD is listed even when no limit names it; the search below keeps a limit on it from adding
    // a second plot.
    std::vector<std::string> columns = {"thd_percent"};
    for (const measure::LimitResult& result : step.limits) {
        if (const auto* limit = std::get_if<measure::RowLimit>(&result.limit);
            limit != nullptr && std::find(columns.begin(), columns.end(), limit->column) == columns.end()) {
            columns.push_back(limit->column);
        }
    }
    for (const std::string& column : columns) {
        plots.push_back(PlotOf(step, column));
    }
    return plots;
}

}  // namespace qm::app
