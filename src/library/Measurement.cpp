/*
 * Translates measurement kinds to and from their stored names and turns dates and times into one
 * text form. Both lookups and the joined list of names read the same table, so a new kind needs an
 * entry there. The times pass through one formatter with fixed-width fields, so comparing two
 * texts orders them as their times.
 */
#include "library/Measurement.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <array>

namespace qm::library {

namespace {

constexpr std::array<std::pair<MeasurementKind, std::string_view>, 6> kKinds{{
    {MeasurementKind::kFrequencySweep, "frequency-sweep"},
    {MeasurementKind::kLevelSweep, "level-sweep"},
    {MeasurementKind::kSweptSine, "swept-sine"},
    {MeasurementKind::kPathCheck, "path-check"},
    {MeasurementKind::kReadings, "readings"},
    {MeasurementKind::kPlanRun, "plan-run"},
}};

std::string TextOf(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")).toStdString();
}

}  // namespace

std::string_view KindName(MeasurementKind kind) {
    for (const auto& [k, name] : kKinds) {
        if (k == kind) {
            return name;
        }
    }
    // A value without a table entry gives an empty view, not an error.
    return {};
}

std::optional<MeasurementKind> ParseKind(std::string_view name) {
    for (const auto& [k, n] : kKinds) {
        if (n == name) {
            return k;
        }
    }
    return std::nullopt;
}

std::string KindNames() {
    std::string names;
    for (const auto& [k, name] : kKinds) {
        names += names.empty() ? "" : ", ";
        names += name;
    }
    return names;
}

std::string UtcNowText() {
    return TextOf(QDateTime::currentDateTimeUtc());
}

std::optional<std::string> UtcTextOf(std::string_view dateOrTime) {
    const QString text = QString::fromUtf8(dateOrTime.data(), static_cast<qsizetype>(dateOrTime.size()));
    if (text.size() == 10) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (!date.isValid()) {
            return std::nullopt;
        }
        return TextOf(QDateTime(date, QTime(0, 0), Qt::UTC));
    }
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    // The shortest time taken is "2027-01-04T08:40": 16 characters, with the T at index 10.
    if (!time.isValid() || text.size() < 16 || text[10] != u'T') {
        return std::nullopt;
    }
    // Only the label changes here, not the clock: "2027-01-04T08:40" becomes 08:40:00.000Z, while
    // "2027-01-04T08:40+02:00" skips this step and is converted to 06:40:00.000Z.
    if (time.timeSpec() == Qt::LocalTime) {
        time.setTimeSpec(Qt::UTC);  // no zone given: UTC, as the library's own times
    }
    return TextOf(time);
}

}  // namespace qm::library
