/*
 * Judges the results of plan steps against the plan's limits and turns both into text and JSON.
 * JudgeLimits fills a step's list of limit results through JudgeLimit, which sends a reading limit
 * to the step's named values and a row limit to its sweep rows. The two passed() methods and the
 * JSON only read what judging left behind, so a step's values, rows and error have to be in place
 * first, and judging has to come before either is asked. A verdict starts as failed, and a note
 * says why no value could be compared.
 */
#include "measure/PlanResults.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace qm::measure {

namespace {

using Json = nlohmann::ordered_json;

// Six significant digits, for messages only: 997 gives "997" and 1000000 gives "1e+06". The JSON
// carries the numbers themselves instead.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// How far `value` lies past the bounds (above 0: outside).
double Excess(double value, const std::optional<double>& min, const std::optional<double>& max) {
    // The start at minus infinity lets either bound be absent, and the larger of the two distances
    // wins. With min 1 and max 3, a value of 2 gives -1 (inside by 1), 3 gives 0 (on the bound,
    // which still passes) and 5 gives 2.
    double excess = -INFINITY;
    if (max) {
        excess = std::max(excess, value - *max);
    }
    if (min) {
        excess = std::max(excess, *min - value);
    }
    return excess;
}

// A reading that is absent from the map and one that is there without a value end alike, failed
// with a note. Where a limit has both an exact value and bounds, the exact value is tested first
// and a mismatch ends the judging.
LimitResult JudgeReading(const ReadingLimit& limit, const ReadingValues& values) {
    LimitResult result{limit, std::monostate{}, std::nullopt, false, ""};
    const auto found = values.find(limit.reading);
    if (found == values.end() || std::holds_alternative<std::monostate>(found->second)) {
        result.note = "no value";
        return result;
    }
    result.value = found->second;
    if (limit.equals) {
        // The value read must hold the same type as the one wanted; another type fails without
        // conversion. Numbers are compared exactly, with no tolerance.
        result.pass = std::visit(
            [&](const auto& wanted) {
                using T = std::decay_t<decltype(wanted)>;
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
        result.pass = Excess(std::get<double>(result.value), limit.min, limit.max) <= 0.0;
    }
    return result;
}

// One verdict for all rows in the limit's range: the row furthest past the bounds decides, and its
// value and frequency are reported, also when the limit passes. With max -100 and rows at -110,
// -103 and -105 the excesses are -10, -3 and -5, so -103 is reported and the limit passes.
LimitResult JudgeRows(const RowLimit& limit, const std::vector<SweepRow>& rows) {
    LimitResult result{limit, std::monostate{}, std::nullopt, false, ""};
    bool any = false;
    double worst = -INFINITY;
    for (const SweepRow& row : rows) {
        const double hz = row.point.frequencyHz;
        // Both ends of the frequency range are included; a limit without a channel takes the rows
        // of both.
        if ((limit.channel && row.channel != *limit.channel) || (limit.fromHz && hz < *limit.fromHz) ||
            (limit.toHz && hz > *limit.toHz)) {
            continue;
        }
        any = true;
        double value = NAN;
        for (const auto& [column, number] : RowNumbers(row)) {
            if (column == limit.column) {
                value = number;
            }
        }
        // One row in range without a finite value fails the whole limit, whatever the other rows
        // read, and drops the worst value found so far. A column name that no row knows ends here
        // too, since the value then stays NaN. Excess could not catch this: its comparisons pass
        // over a NaN.
        if (!std::isfinite(value)) {
            result.value = std::monostate{};
            result.atHz = hz;
            result.note = "no value at " + Number(hz) + " Hz";
            return result;
        }
        const double excess = Excess(value, limit.min, limit.max);
        // Strictly greater, so of equally bad rows the first one is reported.
        if (excess > worst) {
            worst = excess;
            result.value = value;
            result.atHz = hz;
        }
    }
    // An empty range must not pass: worst would still be minus infinity, which the test below
    // takes as inside.
    if (!any) {
        result.note = "no row in the range";
        return result;
    }
    result.pass = worst <= 0.0;
    return result;
}

Json ValueJson(const ReadingValue& value) {
    if (const double* number = std::get_if<double>(&value)) {
        return *number;
    }
    if (const bool* flag = std::get_if<bool>(&value)) {
        return *flag;
    }
    return nullptr;
}

// The two kinds of limit are told apart by their first key, "reading" or "column". Optional bounds
// are left out when unset, while "at_hz" is written for each row limit, as null when no row was
// singled out. The ordered JSON type keeps the keys as inserted.
Json LimitJson(const LimitResult& result) {
    Json out = Json::object();
    if (const auto* reading = std::get_if<ReadingLimit>(&result.limit)) {
        out["reading"] = reading->reading;
        if (reading->min) {
            out["min"] = *reading->min;
        }
        if (reading->max) {
            out["max"] = *reading->max;
        }
        if (reading->equals) {
            std::visit([&out](const auto& wanted) { out["equals"] = wanted; }, *reading->equals);
        }
    } else {
        const auto& row = std::get<RowLimit>(result.limit);
        out["column"] = row.column;
        out["channel"] = !row.channel ? "both" : *row.channel == 0 ? "left" : "right";
        if (row.fromHz) {
            out["from_hz"] = *row.fromHz;
        }
        if (row.toHz) {
            out["to_hz"] = *row.toHz;
        }
        if (row.min) {
            out["min"] = *row.min;
        }
        if (row.max) {
            out["max"] = *row.max;
        }
        out["at_hz"] = result.atHz ? Json(*result.atHz) : Json(nullptr);
    }
    out["value"] = ValueJson(result.value);
    out["pass"] = result.pass;
    if (!result.note.empty()) {
        out["note"] = result.note;
    }
    return out;
}

Json RowJson(const SweepRow& row) {
    Json out = Json::object();
    out["channel"] = row.channel == 0 ? "left" : "right";
    out["settled"] = row.settled;
    for (const auto& [column, number] : RowNumbers(row)) {
        // A number that is not finite becomes null, so the column's key stays in the row.
        out[column] = std::isfinite(number) ? Json(number) : Json(nullptr);
    }
    return out;
}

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

// An error fails the step whatever its limits say; a step without error and without limits passes.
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
    // A run that holds no steps has shown nothing and does not pass.
    return !steps.empty();
}

LimitResult JudgeLimit(const PlanLimit& limit, const ReadingValues& values,
                       const std::vector<SweepRow>& rows) {
    if (const auto* reading = std::get_if<ReadingLimit>(&limit)) {
        return JudgeReading(*reading, values);
    }
    return JudgeRows(std::get<RowLimit>(limit), rows);
}

// Starts from an empty list, so judging the same result again does not double its entries. A step
// with an error keeps the list empty and fails through the error alone.
void JudgeLimits(const PlanStep& step, StepResult& result) {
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

// A row limit on the left channel from 20 to 20000 Hz with max -100 reads as the column's name
// followed by " of left from 20 Hz to 20000 Hz max -100".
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

std::string LimitFailureText(const LimitResult& result) {
    std::string text = LimitText(result.limit) + ": ";
    // A note means there is no value worth printing, so it takes the value's place.
    if (!result.note.empty()) {
        return text + result.note;
    }
    text += "value " + ValueText(result.value);
    if (result.atHz) {
        text += " at " + Number(*result.atHz) + " Hz";
    }
    return text;
}

std::string SweepRowsJson(const std::vector<SweepRow>& rows) {
    Json out = Json::array();
    for (const SweepRow& row : rows) {
        out.push_back(RowJson(row));
    }
    return out.dump();
}

std::string StepResultJson(const StepResult& result) {
    Json out = Json::object();
    // The index counts from 0, the step number written counts from 1.
    out["step"] = result.index + 1;
    out["name"] = result.name;
    out["measure"] = StepMeasureName(result.measure);
    out["pass"] = result.passed();
    out["error"] = result.error.empty() ? Json(nullptr) : Json(result.error);
    // Rounded to whole milliseconds: 1.23456 becomes 1.235.
    out["seconds"] = std::round(result.seconds * 1000.0) / 1000.0;
    // Only the two sweeps write "rows"; the other measures write "values", so a reader has to look
    // at "measure" first.
    if (result.measure == StepMeasure::kFrequencySweep || result.measure == StepMeasure::kLevelSweep) {
        Json rows = Json::array();
        for (const SweepRow& row : result.rows) {
            rows.push_back(RowJson(row));
        }
        out["rows"] = std::move(rows);
    } else {
        Json values = Json::object();
        for (const auto& [name, value] : result.values) {
            values[name] = ValueJson(value);
        }
        out["values"] = std::move(values);
    }
    Json limits = Json::array();
    for (const LimitResult& limit : result.limits) {
        limits.push_back(LimitJson(limit));
    }
    out["limits"] = std::move(limits);
    // One line without indentation. Bytes that are not valid UTF-8, in a name or an error text for
    // instance, are replaced; the default handler would throw and lose the whole result.
    return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace qm::measure
