/*
 * Turns the JSON tables of a stored measurement into named point lists for plotting and subtracts
 * one such curve from another. CurveOf picks the table and its columns by quantity and filters the
 * rows by channel. Difference works on the finished curves alone. Missing data gives a curve
 * without points rather than an error, so callers test points for emptiness.
 */
#include "app/library/LibraryOverlay.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>
#include <limits>

#include "library/DataTable.h"

namespace qm::app {

std::string CurveName(const library::Measurement& measurement) {
    return std::to_string(measurement.id) + " " +
           (measurement.name.empty() ? std::string(library::KindName(measurement.kind)) : measurement.name);
}

// The name is set before the first early return, so a curve without points still has one.
OverlayCurve CurveOf(const library::Measurement& measurement, OverlayQuantity quantity, int channel) {
    OverlayCurve curve;
    curve.name = CurveName(measurement);
    const bool response = quantity == OverlayQuantity::kResponse;
    const std::optional<QJsonObject> table =
        library::FindTable(measurement.data, response ? "response" : "sweep");
    if (!table) {
        return curve;
    }
    const qsizetype x = library::ColumnIndex(
        *table, quantity == OverlayQuantity::kThdAgainstLevel ? "level_dbfs" : "frequency_hz");
    const qsizetype y = library::ColumnIndex(*table, response ? "gain_db" : "thd_percent");
    const qsizetype side = library::ColumnIndex(*table, "channel");
    if (x < 0 || y < 0 || side < 0) {
        return curve;
    }
    const QString wanted = channel == 0 ? QStringLiteral("left") : QStringLiteral("right");
    for (const QJsonValue& value : table->value(QStringLiteral("rows")).toArray()) {
        const QJsonArray row = value.toArray();
        if (row[side].toString() == wanted && row[x].isDouble() && row[y].isDouble()) {
            curve.points.emplace_back(row[x].toDouble(), row[y].toDouble());
        }
    }
    // A level sweep's frequency sweep has one level: not a curve against level.
    if (quantity == OverlayQuantity::kThdAgainstLevel &&
        measurement.kind != library::MeasurementKind::kLevelSweep) {
        curve.points.clear();
    }
    if (quantity == OverlayQuantity::kThdAgainstFrequency &&
        measurement.kind == library::MeasurementKind::kLevelSweep) {
        curve.points.clear();
    }
    return curve;
}

OverlayCurve Difference(const OverlayCurve& a, const OverlayCurve& b) {
    OverlayCurve difference;
    difference.name = a.name + " \u2212 " + b.name;
    std::vector<std::pair<double, double>> sorted = b.points;
    std::sort(sorted.begin(), sorted.end());
    if (sorted.size() < 2) {
        return difference;
    }
    for (const auto& [hz, gain] : a.points) {
        // Keeps hz inside b's range, so lower_bound finds a point and, unless it matches hz
        // exactly, one stands before it. Zero and below have no logarithm.
        if (hz < sorted.front().first || hz > sorted.back().first || hz <= 0.0) {
            continue;
        }
        const auto above = std::lower_bound(sorted.begin(), sorted.end(),
                                            std::make_pair(hz, -std::numeric_limits<double>::infinity()));
        double other = above->second;
        if (above->first != hz) {
            const auto below = above - 1;
            // With b at 0 dB for 100 Hz and 10 dB for 1000 Hz, 200 Hz gives a share of 0.301 and
            // so 3.01 dB; a gain of 5 dB in a leaves 1.99 dB.
            const double share = std::log(hz / below->first) / std::log(above->first / below->first);
            other = below->second + share * (above->second - below->second);
        }
        difference.points.emplace_back(hz, gain - other);
    }
    return difference;
}

}  // namespace qm::app
