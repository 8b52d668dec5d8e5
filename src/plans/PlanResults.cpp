/*
 * Judges a step's limits against what was measured and turns the outcome into text and JSON.
 * JudgeLimits sends each limit to JudgeReading or JudgeRows by the alternative the variant holds
 * and stores the results in the step; passed(), LimitFailureText and StepResultJson work from
 * those. It has to run once the values and rows are filled and before the step is reported, since
 * a step with neither an error nor judged limits counts as passed.
 */
#include "plans/PlanResults.h"

#include <cmath>
#include <cstdio>

#include "common/JsonWriter.h"

namespace qm::measure {

namespace {

// Six significant digits, for the texts people read: 0.0123456789 becomes "0.0123457". A value
// just past its bound can therefore print like the bound, as 0.01000001 prints "0.01"; the JSON
// keeps ten digits.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// How far `value` lies past the bounds (above 0: outside).
double Excess(double value, const std::optional<double>& min, const std::optional<double>& max) {
    // The larger of the two distances counts. With min 1 and max 3, a value of 4 gives max(1, -3)
    // = 1 and a value of 2 gives -1. The value must not be NaN: std::max would keep -infinity,
    // which reads as inside the bounds.
    double excess = -INFINITY;
    if (max) {
        excess = std::max(excess, value - *max);
    }
    if (min) {
        excess = std::max(excess, *min - value);
    }
    return excess;
}

LimitResult JudgeReading(const ReadingLimit& limit, const ReadingValues& values) {
    // Starts as failed with no value, so the early return for a missing reading needs to set only
    // the note.
    LimitResult result{limit, std::monostate{}, std::nullopt, false, ""};
    const auto found = values.find(limit.reading);
    if (found == values.end() || std::holds_alternative<std::monostate>(found->second)) {
        result.note = "no value";
        return result;
    }
    result.value = found->second;
    if (limit.equals) {
        result.pass = std::visit(
            [&](const auto& wanted) {
                using T = std::decay_t<decltype(wanted)>;
                // The type is compared first, since std::get throws on another alternative; a
                // number never equals a wanted true or false. Numbers are compared exactly,
                // without a tolerance.
                return std::holds_alternative<T>(result.value) && std::get<T>(result.value) == wanted;
            },
            *limit.equals);
        if (!result.pass) {
            return result;
        }
    }
    if (limit.min || limit.max) {
        if (!std::holds_alternative<double>(result.value)) {
            result.note = "not a number";
            return result;
        }
        // A value exactly on a bound has excess 0 and passes.
        result.pass = Excess(std::get<double>(result.value), limit.min, limit.max) <= 0.0;
    }
    return result;
}

LimitResult JudgeRows(const RowLimit& limit, const std::vector<SweepRow>& rows) {
    LimitResult result{limit, std::monostate{}, std::nullopt, false, ""};
    bool any = false;
    double worst = -INFINITY;
    for (const SweepRow& row : rows) {
        const double hz = row.point.frequencyHz;
        // An absent filter lets every row through, and both frequency ends are inclusive: from 20
        // to 20000 Hz keeps the rows at 20 and at 20000.
        if ((limit.channel && row.channel != *limit.channel) || (limit.fromHz && hz < *limit.fromHz) ||
            (limit.toHz && hz > *limit.toHz)) {
            continue;
        }
        any = true;
        // Stays NaN when no column has the limit's name, so an unknown column ends in the same "no
        // value" failure as a row without a number.
        double value = NAN;
        for (const auto& [column, number] : RowNumbers(row)) {
            if (column == limit.column) {
                value = number;
            }
        }
        // One row without a finite value fails the whole limit at once. The value is reset because
        // an earlier row may already have stored its own, and the note must not stand beside a
        // value from another frequency.
        if (!std::isfinite(value)) {
            result.value = std::monostate{};
            result.atHz = hz;
            result.note = "no value at " + Number(hz) + " Hz";
            return result;
        }
        const double excess = Excess(value, limit.min, limit.max);
        // Keeps the row furthest out, or nearest to the bound when all are inside. With max 0.05,
        // the values 0.01, 0.08 and 0.06 have excesses -0.04, 0.03 and 0.01, so 0.08 is reported.
        // The strict comparison keeps the earlier row on a tie.
        if (excess > worst) {
            worst = excess;
            result.value = value;
            result.atHz = hz;
        }
    }
    // Needed because `worst` is still -infinity when no row was chosen, which the test below would
    // take for a pass.
    if (!any) {
        result.note = "no row in the range";
        return result;
    }
    result.pass = worst <= 0.0;
    return result;
}

// Measured values and bounds to ten significant digits: more than any reading holds.
constexpr int kDigits = 10;

void AddValue(JsonObject& out, std::string_view key, const ReadingValue& value) {
    if (const double* number = std::get_if<double>(&value)) {
        out.Significant(key, *number, kDigits);
    } else if (const bool* flag = std::get_if<bool>(&value)) {
        out.Bool(key, *flag);
    } else {
        out.Null(key);
    }
}

// An absent bound leaves its key out, whereas AddValue writes null for an absent value.
void AddBound(JsonObject& out, std::string_view key, const std::optional<double>& bound) {
    if (bound) {
        out.Significant(key, *bound, kDigits);
    }
}

JsonObject LimitJson(const LimitResult& result) {
    JsonObject out;
    if (const auto* reading = std::get_if<ReadingLimit>(&result.limit)) {
        out.String("reading", reading->reading);
        AddBound(out, "min", reading->min);
        AddBound(out, "max", reading->max);
        if (reading->equals) {
            // The wanted value is wrapped in a ReadingValue so that AddValue writes it with its
            // own type, as a number or as true or false.
            std::visit([&out](const auto& wanted) { AddValue(out, "equals", ReadingValue(wanted)); },
                       *reading->equals);
        }
    } else {
        const auto& row = std::get<RowLimit>(result.limit);
        out.String("column", row.column);
        out.String("channel", !row.channel ? "both" : *row.channel == 0 ? "left" : "right");
        AddBound(out, "from_hz", row.fromHz);
        AddBound(out, "to_hz", row.toHz);
        AddBound(out, "min", row.min);
        AddBound(out, "max", row.max);
        if (result.atHz) {
            out.Significant("at_hz", *result.atHz, kDigits);
        } else {
            out.Null("at_hz");
        }
    }
    AddValue(out, "value", result.value);
    out.Bool("pass", result.pass);
    if (!result.note.empty()) {
        out.String("note", result.note);
    }
    return out;
}

JsonObject RowJson(const SweepRow& row) {
    JsonObject out;
    out.String("channel", row.channel == 0 ? "left" : "right");
    out.Bool("settled", row.settled);
    for (const auto& [column, number] : RowNumbers(row)) {
        out.Significant(column, number, kDigits);  // null where the row has no value
    }
    return out;
}

// Each part brings its own leading space, so the result can be appended to a name as it is and is
// empty without bounds.
std::string Bounds(const std::optional<double>& min, const std::optional<double>& max) {
    std::string text;
    if (min) {
        text += " min " + Number(*min);
    }
    if (max) {
        text += " max " + Number(*max);
    }
    return text;
}

}  // namespace

bool StepResult::passed() const {
    if (!error.empty()) {
        return false;
    }
    for (const LimitResult& limit : limits) {
        if (!limit.pass) {
            return false;
        }
    }
    return true;
}

bool PlanRunResult::passed() const {
    for (const StepResult& step : steps) {
        if (!step.passed()) {
            return false;
        }
    }
    // A run without steps, or one that ended early, does not pass even if nothing in it failed.
    return !steps.empty() && skipped.empty();
}

LimitResult JudgeLimit(const PlanLimit& limit, const ReadingValues& values,
                       const std::vector<SweepRow>& rows) {
    if (const auto* reading = std::get_if<ReadingLimit>(&limit)) {
        return JudgeReading(*reading, values);
    }
    return JudgeRows(std::get<RowLimit>(limit), rows);
}

void JudgeLimits(const PlanStep& step, StepResult& result) {
    // Clearing first lets a step be judged again without doubling its results, and leaves none
    // behind when the step has an error.
    result.limits.clear();
    if (!result.error.empty()) {
        return;
    }
    for (const PlanLimit& limit : step.limits) {
        result.limits.push_back(JudgeLimit(limit, result.values, result.rows));
    }
}

std::string ValueText(const ReadingValue& value) {
    if (const double* number = std::get_if<double>(&value)) {
        return Number(*number);
    }
    if (const bool* flag = std::get_if<bool>(&value)) {
        return *flag ? "true" : "false";
    }
    return "no value";
}

std::string LimitText(const PlanLimit& limit) {
    if (const auto* reading = std::get_if<ReadingLimit>(&limit)) {
        std::string text = reading->reading + Bounds(reading->min, reading->max);
        if (reading->equals) {
            text +=
                " equals " + std::visit([](const auto& wanted) { return ValueText(ReadingValue(wanted)); },
                                        *reading->equals);
        }
        return text;
    }
    const auto& row = std::get<RowLimit>(limit);
    std::string text = row.column + " of " +
                       (!row.channel        ? "both channels"
                        : *row.channel == 0 ? "left"
                                            : "right");
    if (row.fromHz) {
        text += " from " + Number(*row.fromHz) + " Hz";
    }
    if (row.toHz) {
        text += " to " + Number(*row.toHz) + " Hz";
    }
    return text + Bounds(row.min, row.max);
}

// Gives, for example, "left.thd_percent max 0.01: value 0.02", with " at 1000 Hz" added for a
// sweep. A note replaces the value.
std::string LimitFailureText(const LimitResult& result) {
    std::string text = LimitText(result.limit) + ": ";
    if (!result.note.empty()) {
        return text + result.note;
    }
    text += "value " + ValueText(result.value);
    if (result.atHz) {
        text += " at " + Number(*result.atHz) + " Hz";
    }
    return text;
}

JsonArray SweepRowsJson(const std::vector<SweepRow>& rows) {
    JsonArray out;
    for (const SweepRow& row : rows) {
        out.Object(RowJson(row));
    }
    return out;
}

std::string StepResultJson(const StepResult& result) {
    JsonObject out;
    out.Integer("step", static_cast<std::int64_t>(result.index) + 1);
    out.String("name", result.name);
    out.String("measure", StepMeasureName(result.measure));
    out.Bool("pass", result.passed());
    if (result.error.empty()) {
        out.Null("error");
    } else {
        out.String("error", result.error);
    }
    out.Fixed("seconds", result.seconds, 3);
    // The measurement decides between "rows" and "values", not which of them is filled, so a sweep
    // that could not run still has its "rows" key.
    if (result.measure == StepMeasure::kFrequencySweep || result.measure == StepMeasure::kLevelSweep) {
        out.Array("rows", SweepRowsJson(result.rows));
    } else {
        JsonObject values;
        for (const auto& [name, value] : result.values) {
            AddValue(values, name, value);
        }
        out.Object("values", values);
    }
    JsonArray limits;
    for (const LimitResult& limit : result.limits) {
        limits.Object(LimitJson(limit));
    }
    out.Array("limits", limits);
    return out.Text();
}

}  // namespace qm::measure
