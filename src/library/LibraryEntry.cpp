/*
 * Copies a measurement's descriptive fields into one flat JSON object.
 */
#include "library/LibraryEntry.h"

#include <QJsonValue>
#include <optional>
#include <string>

namespace qm::library {

namespace {

// Reads the bytes as UTF-8, so names and notes beyond ASCII come through whole.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

QJsonObject EntryJson(const Measurement& m) {
    QJsonObject line;
    // The cast picks QJsonValue's 64-bit integer constructor, not the one for double.
    line.insert(QStringLiteral("id"), static_cast<qint64>(m.id));
    const std::string_view kind = KindName(m.kind);
    line.insert(QStringLiteral("kind"),
                QString::fromLatin1(kind.data(), static_cast<qsizetype>(kind.size())));
    line.insert(QStringLiteral("created_utc"), Q(m.createdUtc));
    line.insert(QStringLiteral("station"), Q(m.station));
    line.insert(QStringLiteral("name"), Q(m.name));
    line.insert(QStringLiteral("notes"), Q(m.notes));
    line.insert(QStringLiteral("dut_serial"), Q(m.dutSerial));
    line.insert(QStringLiteral("operator"), Q(m.operatorName));
    // The key is written even without a verdict, as null, so a reader can tell "not judged" from
    // false; parent_id does the same for a measurement without a parent.
    line.insert(QStringLiteral("passed"), m.passed ? QJsonValue(*m.passed) : QJsonValue(QJsonValue::Null));
    line.insert(QStringLiteral("parent_id"),
                m.parentId ? QJsonValue(static_cast<qint64>(*m.parentId)) : QJsonValue(QJsonValue::Null));
    line.insert(QStringLiteral("context"), m.context);
    return line;
}

}  // namespace qm::library
