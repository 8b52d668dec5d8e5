/*
 * Gives measured results the names that plan limits refer to them by. The value functions fill a
 * ReadingValues from each kind of result, and RowNumbers does the same for the columns of a sweep
 * row. The lists of valid names come from running these same functions on default-constructed
 * results, so a name added there is known to ReadingNames, IsTruthReading or RowColumnNames
 * without a second list. This works only while the set of names does not depend on the measured
 * data.
 */
#include "plans/PlanValues.h"

#include <cmath>

#include "engine/ReadingNames.h"

namespace qm::measure {

namespace {

// NaN and the infinities become "no value", which fails a limit in JudgeReading. Stored as a
// number, a NaN would pass any bounds there.
ReadingValue Number(double value) {
    if (!std::isfinite(value)) {
        return std::monostate{};
    }
    return value;
}

void AddChannel(ReadingValues& values, const std::string& channel, const engine::ChannelReadings& r) {
    // Every standard reading by its plan name in the one table.
    const std::string prefix = channel + ".";
    for (const engine::ReadingName& name : engine::StandardReadingNames()) {
        if (name.harmonics) {
            // One entry per element, named by ExpandedName from its index, which counts from 0.
            for (std::size_t i = 0; i < r.harmonicsDbc.size(); ++i) {
                values[prefix + engine::ExpandedName(name.plan, i)] = Number(r.harmonicsDbc[i]);
            }
        } else if (name.truth != nullptr) {
            // Stored unconverted, since IsTruthReading recognises such a reading by the bool it
            // holds.
            values[prefix + std::string(name.plan)] = r.*name.truth;
        } else {
            // Reached for entries that are neither harmonics nor a truth value, so the table must
            // give these a `number` member.
            values[prefix + std::string(name.plan)] = Number(r.*name.number);
        }
    }
}

// Element 0 is the left channel and element 1 the right: "gain_db" becomes "gain_db.left" and
// "gain_db.right".
void AddPair(ReadingValues& values, const std::string& name, const std::array<double, 2>& pair) {
    values[name + ".left"] = Number(pair[0]);
    values[name + ".right"] = Number(pair[1]);
}

std::vector<std::string> Names(const ReadingValues& values) {
    std::vector<std::string> names;
    for (const auto& [name, value] : values) {
        names.push_back(name);
    }
    return names;
}

}  // namespace

ReadingValues StandardReadingValues(const engine::ChannelReadings& left,
                                    const engine::ChannelReadings& right) {
    ReadingValues values;
    AddChannel(values, "left", left);
    AddChannel(values, "right", right);
    return values;
}

ReadingValues PathCheckValues(const engine::PathFindings& f) {
    ReadingValues values;
    // Whole numbers are stored as double, the one numeric type the limits compare.
    values["sample_rate"] = static_cast<double>(f.sampleRate);
    values["latency_frames"] = static_cast<double>(f.latencyFrames);
    values["bit_exact"] = f.bitExact;
    // 0 stands for no truncation found and gives no value rather than the number 0, so a limit on
    // this reading then fails with "no value". The key is still set, which keeps the name in
    // ReadingNames.
    values["truncated_to_bits"] = f.truncatedToBits > 0 ? ReadingValue(static_cast<double>(f.truncatedToBits))
                                                        : ReadingValue(std::monostate{});
    values["resampled"] = f.resampled;
    values["drift_ppm"] = Number(f.driftPpm);
    AddPair(values, "gain_db", f.gainDb);
    AddPair(values, "crosstalk_db", f.crosstalkDb);
    AddPair(values, "dc_dbfs", f.dcDbfs);
    AddPair(values, "residual_db", f.residualDb);
    return values;
}

// Which keys are set depends on `figure` alone, not on the numbers; EmptyValues relies on this
// when it passes empty channels and an empty summary. Some figures give readings per channel,
// others only from the summary.
ReadingValues FigureValues(Figure figure, const std::array<FigureChannel, 2>& channels,
                           const FigureSummary& summary) {
    ReadingValues values;
    for (std::size_t c = 0; c < 2; ++c) {
        const std::string side = c == 0 ? "left." : "right.";
        const FigureChannel& r = channels[c];
        if (figure == Figure::kDynamicRange) {
            values[side + "tone_dbfs"] = Number(r.toneDbfs);
            values[side + "thdn_db_a"] = Number(r.thdnADb);
            values[side + "dynamic_range_db_a"] = Number(r.dynamicRangeDb);
            values[side + "dynamic_range_db"] = Number(r.dynamicRangeUnweightedDb);
        } else if (figure == Figure::kIdleNoise) {
            values[side + "noise_dbfs"] = Number(r.noiseDbfs);
            values[side + "noise_dbfs_a"] = Number(r.noiseADbfs);
        }
    }
    if (figure == Figure::kCrosstalk) {
        values["worst_crosstalk_db"] = Number(summary.worstCrosstalkDb);
    } else if (figure == Figure::kChannelMatch) {
        values["max_gain_difference_db"] = Number(summary.maxGainDifferenceDb);
        values["max_phase_difference_deg"] = Number(summary.maxPhaseDifferenceDeg);
    } else if (figure == Figure::kLinearity) {
        values["max_deviation_db"] = Number(summary.maxDeviationDb);
    }
    return values;
}

namespace {

// Every reading a measurement gives, each without a value.
ReadingValues EmptyValues(StepMeasure measure) {
    // Figures are settled first, so the switch below sees only the measurements that StepFigure
    // gives no figure for.
    if (const std::optional<Figure> figure = StepFigure(measure)) {
        return FigureValues(*figure, {}, {});
    }
    switch (measure) {
        case StepMeasure::kReadings:
            return StandardReadingValues({}, {});
        case StepMeasure::kPathCheck:
            return PathCheckValues({});
        default:
            // A measurement not named above has no readings, so ReadingNames is empty for it.
            // Sweep limits name columns instead, listed by RowColumnNames.
            return {};
    }
}

}  // namespace

std::vector<std::string> ReadingNames(StepMeasure measure) {
    return Names(EmptyValues(measure));
}

bool IsTruthReading(StepMeasure measure, const std::string& name) {
    const ReadingValues values = EmptyValues(measure);
    const auto found = values.find(name);
    // Only the type held matters, not the value. An unknown name gives false, the same answer as
    // for a numeric reading.
    return found != values.end() && std::holds_alternative<bool>(found->second);
}

std::vector<std::pair<std::string, double>> RowNumbers(const SweepRow& row) {
    const engine::ChannelReadings& r = row.readings;
    // Numbers are passed on as they are, without the finite check of Number; JudgeRows tests for a
    // missing value itself.
    std::vector<std::pair<std::string, double>> numbers = {
        {"frequency_hz", row.point.frequencyHz},
        {"level_dbfs", row.point.levelDbfs},
    };
    // The readings' columns by the one table, in the CSV's order.
    for (const engine::ReadingColumn& column : engine::CsvReadingColumns()) {
        numbers.emplace_back(column.name, engine::ReadingNumber(r, *column.reading, column.harmonic));
    }
    return numbers;
}

std::vector<std::string> RowColumnNames() {
    std::vector<std::string> names;
    // A default row is enough, as only the names are kept, in the order RowNumbers gives them.
    for (const auto& [name, value] : RowNumbers({})) {
        names.push_back(name);
    }
    return names;
}

}  // namespace qm::measure
