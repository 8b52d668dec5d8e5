/*
 * Turns the JSON text of a plan into a TestPlan, or throws PlanError. ReadTestPlan parses the text
 * and reads the plan's own keys, ReadStep reads one step, and ReadLimit picks the kind of limit by
 * the step's measurement. The readers here report a bad key by throwing JsonFieldError with its
 * full path; ReadTestPlan catches it and uses the path to find and name the step. Each object's
 * reader gets its Finish call last, after the keys the object may have were asked for.
 */
#include "plans/TestPlan.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/SampleRates.h"
#include "common/StrictJson.h"
#include "plans/PlanValues.h"

namespace qm::measure {

namespace {

// The largest finite double: the range from -kAnyNumber to kAnyNumber shuts out no finite number,
// so "min" and "max" may be negative or huge.
constexpr double kAnyNumber = std::numeric_limits<double>::max();

std::string List(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) {
        list += (list.empty() ? "" : ", ") + name;
    }
    return list;
}

// At least one bound, and min not above max.
void CheckBounds(const std::optional<double>& min, const std::optional<double>& max, bool hasEquals,
                 const JsonObjectReader& fields) {
    // Row limits pass hasEquals as false, so they need "min" or "max". The error is pinned to
    // "max" because none of the keys is there to point at.
    if (!min && !max && !hasEquals) {
        throw JsonFieldError(fields.FieldPath("max"), "a limit needs \"min\", \"max\" or \"equals\"");
    }
    // Equal bounds pass: "min" 5 with "max" 5 admits just the value 5.
    if (min && max && *min > *max) {
        throw JsonFieldError(fields.FieldPath("min"), "lies above \"max\"");
    }
}

ReadingLimit ReadReadingLimit(JsonObjectReader& fields, StepMeasure measure) {
    ReadingLimit limit;
    // Dereferenced without a test: ReadLimit has checked Has("reading") before it calls this, and
    // another caller would have to do the same.
    limit.reading = *fields.String("reading");
    // The names depend on the measurement, so a reading of one kind of step is refused in a step
    // that does not yield it, and the message lists the ones that would do.
    const std::vector<std::string> names = ReadingNames(measure);
    if (std::find(names.begin(), names.end(), limit.reading) == names.end()) {
        throw JsonFieldError(fields.FieldPath("reading"), "\"" + limit.reading + "\" is not a reading of \"" +
                                                              StepMeasureName(measure) +
                                                              "\"; the readings are " + List(names));
    }
    limit.min = fields.Number("min", -kAnyNumber, kAnyNumber);
    limit.max = fields.Number("max", -kAnyNumber, kAnyNumber);
    // Fetched untyped, since the value may be a number or a truth value. JSON true does not count
    // as a number, and 1 does not count as true: 1 is kept as the double 1.0.
    if (const nlohmann::json* equals = fields.Any("equals")) {
        if (equals->is_boolean()) {
            limit.equals = equals->get<bool>();
        } else if (equals->is_number() && std::isfinite(equals->get<double>())) {
            limit.equals = equals->get<double>();
        } else {
            throw JsonFieldError(fields.FieldPath("equals"), "must be a number, true or false");
        }
    }
    // This has to come before the checks of the reading's kind: from here on at least one of min,
    // max and equals is set.
    CheckBounds(limit.min, limit.max, limit.equals.has_value(), fields);
    // A bound of the reading's own kind: any other could never hold, and the plan would fail
    // however the device did.
    const std::string quoted = "\"" + limit.reading + "\"";
    if (IsTruthReading(measure, limit.reading)) {
        if (limit.min || limit.max) {
            throw JsonFieldError(fields.FieldPath(limit.min ? "min" : "max"),
                                 quoted + " is true or false: its limit is \"equals\": true or false");
        }
        // equals holds a value here: CheckBounds required one of the three, and min and max have
        // just been ruled out.
        if (!std::holds_alternative<bool>(*limit.equals)) {
            throw JsonFieldError(fields.FieldPath("equals"), "must be true or false for " + quoted);
        }
    } else if (limit.equals && std::holds_alternative<bool>(*limit.equals)) {
        throw JsonFieldError(fields.FieldPath("equals"), "must be a number for " + quoted);
    }
    return limit;
}

RowLimit ReadRowLimit(JsonObjectReader& fields, StepMeasure measure) {
    RowLimit limit;
    // Tested here, unlike "reading", because ReadLimit calls this for a sweep without looking at
    // the keys first.
    const std::optional<std::string> column = fields.String("column");
    if (!column) {
        throw JsonFieldError(fields.FieldPath("column"), "a limit of a sweep names a \"column\"");
    }
    limit.column = *column;
    const std::vector<std::string> names = RowColumnNames();
    if (std::find(names.begin(), names.end(), limit.column) == names.end()) {
        throw JsonFieldError(fields.FieldPath("column"), "\"" + limit.column + "\" is not a column of \"" +
                                                             StepMeasureName(measure) +
                                                             "\"; the columns are " + List(names));
    }
    // "both" and a missing key end alike: channel stays empty, which stands for both channels.
    if (const auto channel = fields.Choice("channel", {"left", "right", "both"});
        channel && *channel != "both") {
        limit.channel = *channel == "left" ? 0 : 1;
    }
    limit.fromHz = fields.Number("from_hz", 0.0, kHighestToneHz);
    limit.toHz = fields.Number("to_hz", 0.0, kHighestToneHz);
    // Equal ends are allowed, and as both are included they pick out the rows at that one
    // frequency.
    if (limit.fromHz && limit.toHz && *limit.fromHz > *limit.toHz) {
        throw JsonFieldError(fields.FieldPath("from_hz"), "lies above \"to_hz\"");
    }
    limit.min = fields.Number("min", -kAnyNumber, kAnyNumber);
    limit.max = fields.Number("max", -kAnyNumber, kAnyNumber);
    // A sweep's column is numeric, and RowLimit has no equals, hence the false.
    CheckBounds(limit.min, limit.max, false, fields);
    return limit;
}

PlanLimit ReadLimit(const nlohmann::json& value, const std::string& path, StepMeasure measure) {
    JsonObjectReader fields(value, path);
    // The step's measurement alone decides which alternative of PlanLimit is filled, not the keys
    // found in the limit.
    const bool sweep = measure == StepMeasure::kFrequencySweep || measure == StepMeasure::kLevelSweep;
    PlanLimit limit;
    if (sweep) {
        limit = ReadRowLimit(fields, measure);
    } else {
        if (!fields.Has("reading")) {
            throw JsonFieldError(
                fields.FieldPath("reading"),
                "a limit of \"" + std::string(StepMeasureName(measure)) + "\" names a \"reading\"");
        }
        limit = ReadReadingLimit(fields, measure);
    }
    fields.Finish();
    return limit;
}

PlanStep ReadStep(const nlohmann::json& value, const std::string& path) {
    JsonObjectReader fields(value, path);
    PlanStep step;
    const std::optional<std::string> name = fields.String("name");
    if (!name || name->empty()) {
        throw JsonFieldError(fields.FieldPath("name"), "a step needs a name");
    }
    step.name = *name;
    // Read before "sweep" and "limits", because both are interpreted by the measurement.
    const std::optional<std::string> measure =
        fields.Choice("measure", {"readings", "sweep-frequency", "sweep-level", "check-path", "dynamic-range",
                                  "idle-noise", "crosstalk", "channel-match", "linearity"});
    if (!measure) {
        throw JsonFieldError(
            fields.FieldPath("measure"),
            "must be given: \"readings\", \"sweep-frequency\", \"sweep-level\", \"check-path\", "
            "\"dynamic-range\", \"idle-noise\", \"crosstalk\", \"channel-match\" or \"linearity\"");
    }
    // Maps the text back to the enum through StepMeasureName. A new measurement must be added to
    // the choices above, to this list and to StepMeasureName: a name accepted above but not
    // matched here would leave step.measure at its default, kReadings.
    for (const StepMeasure kind :
         {StepMeasure::kReadings, StepMeasure::kFrequencySweep, StepMeasure::kLevelSweep,
          StepMeasure::kPathCheck, StepMeasure::kDynamicRange, StepMeasure::kIdleNoise,
          StepMeasure::kCrosstalk, StepMeasure::kChannelMatch, StepMeasure::kLinearity}) {
        if (*measure == StepMeasureName(kind)) {
            step.measure = kind;
        }
    }
    if (const nlohmann::json* generator = fields.Object("generator")) {
        step.generator = ReadGeneratorRequest(*generator, fields.FieldPath("generator"));
    }
    // Without "settle_s" the default of PlanStep stays, 1 second; 0 is accepted and means no wait.
    step.settleSeconds = fields.Number("settle_s", 0.0, kLongestSettleSeconds).value_or(step.settleSeconds);
    const nlohmann::json* sweep = fields.Object("sweep");
    const bool sweepStep =
        step.measure == StepMeasure::kFrequencySweep || step.measure == StepMeasure::kLevelSweep;
    if (sweepStep) {
        const std::string kind = step.measure == StepMeasure::kFrequencySweep ? "frequency" : "level";
        // A sweep step may leave "sweep" out. An empty object is read in its place, so step.sweep
        // is filled through the same function either way.
        step.sweep = sweep != nullptr
                         ? ReadSweepRequest(*sweep, fields.FieldPath("sweep"), kind)
                         : ReadSweepRequest(nlohmann::json::object(), fields.FieldPath("sweep"), kind);
    } else if (sweep != nullptr) {
        throw JsonFieldError(fields.FieldPath("sweep"), "belongs to the sweep steps only");
    }
    // A step without "limits" is accepted and simply has none to judge.
    if (const nlohmann::json* limits = fields.Array("limits")) {
        for (std::size_t i = 0; i < limits->size(); ++i) {
            step.limits.push_back(
                ReadLimit((*limits)[i], ElementPath(fields.FieldPath("limits"), i), step.measure));
        }
    }
    fields.Finish();
    return step;
}

// "step 2 ("THD at 1 kHz")" for an error inside the second step; the plan as a whole else.
std::string StepOf(const nlohmann::json& plan, const std::string& field) {
    // An error about the list itself has the field "steps", without a bracket, and so gets no step
    // prefix.
    if (field.rfind("steps[", 0) != 0) {
        return "";
    }
    // stoul stops at the closing bracket: a field that begins with "steps[1]" gives index 1,
    // reported as step 2.
    const std::size_t index = std::stoul(field.substr(6));
    std::string where = "step " + std::to_string(index + 1);
    // The index comes from ReadTestPlan's loop over this same array, so the element exists; the
    // const operator[] would not check that.
    const nlohmann::json& step = plan["steps"][index];
    // The step may itself be what is wrong, not an object or with a name that is no text, so its
    // shape is tested before the name is taken.
    if (step.is_object() && step.contains("name") && step["name"].is_string()) {
        where += " (\"" + step["name"].get<std::string>() + "\")";
    }
    return where + ", ";
}

}  // namespace

const char* StepMeasureName(StepMeasure measure) {
    switch (measure) {
        case StepMeasure::kReadings:
            return "readings";
        case StepMeasure::kFrequencySweep:
            return "sweep-frequency";
        case StepMeasure::kLevelSweep:
            return "sweep-level";
        case StepMeasure::kPathCheck:
            return "check-path";
        case StepMeasure::kDynamicRange:
        case StepMeasure::kIdleNoise:
        case StepMeasure::kCrosstalk:
        case StepMeasure::kChannelMatch:
        case StepMeasure::kLinearity:
            // The dereference needs StepFigure to return a figure for each of the five cases
            // above; a new figure step goes into both switches.
            return FigureName(*StepFigure(measure)).data();  // names of static storage, ended by a nul
    }
    return "";
}

std::optional<Figure> StepFigure(StepMeasure measure) {
    switch (measure) {
        case StepMeasure::kDynamicRange:
            return Figure::kDynamicRange;
        case StepMeasure::kIdleNoise:
            return Figure::kIdleNoise;
        case StepMeasure::kCrosstalk:
            return Figure::kCrosstalk;
        case StepMeasure::kChannelMatch:
            return Figure::kChannelMatch;
        case StepMeasure::kLinearity:
            return Figure::kLinearity;
        default:
            return std::nullopt;
    }
}

TestPlan ReadTestPlan(std::string_view text) {
    // Declared outside the try blocks because the last handler still needs the parsed plan to look
    // up the step's name.
    nlohmann::json plan;
    try {
        plan = ParseStrictJson(text);
    } catch (const JsonFieldError& e) {
        // Without a field the problem text follows "the plan is " directly; with one, the key is
        // named in between.
        throw PlanError(std::string("the plan is ") +
                        (e.field().empty() ? "" : "not valid: key \"" + e.field() + "\" ") + e.problem());
    }
    try {
        JsonObjectReader fields(plan, "");
        TestPlan result;
        const std::optional<std::string> name = fields.String("name");
        if (!name || name->empty()) {
            throw JsonFieldError("name", "a plan needs a name");
        }
        result.name = *name;
        if (const nlohmann::json* device = fields.Object("device")) {
            JsonObjectReader stream(*device, "device");
            // The coarse range keeps the value within 32 bits for the cast below; IsSampleRate
            // then admits only the offered rates.
            if (const std::optional<std::int64_t> rate = stream.Integer("rate", 1, 1000000)) {
                if (!IsSampleRate(*rate)) {
                    throw JsonFieldError("device.rate", "must be one of " + SampleRateList());
                }
                result.device.rate = static_cast<std::int32_t>(*rate);
            }
            result.device.format = stream.Choice("format", {"16", "24", "32f"});
            stream.Finish();
        }
        result.dut = fields.String("dut").value_or("");
        result.op = fields.String("operator").value_or("");
        const nlohmann::json* steps = fields.Array("steps");
        // A missing list and an empty one are refused alike.
        if (steps == nullptr || steps->empty()) {
            throw JsonFieldError("steps", "a plan needs at least one step");
        }
        for (std::size_t i = 0; i < steps->size(); ++i) {
            // StepOf later takes the index out of this path, so the two must agree on its form.
            result.steps.push_back(ReadStep((*steps)[i], ElementPath("steps", i)));
        }
        fields.Finish();
        return result;
    } catch (const JsonFieldError& e) {
        throw PlanError(StepOf(plan, e.field()) + "key \"" + e.field() + "\": " + e.problem());
    }
}

}  // namespace qm::measure
