/*
 * Turns measurement data into JSON tables and back into CSV text. TableFromCsv cuts the text into
 * lines and cells and gives each cell a JSON type, while TableFromObject flattens one object into
 * a single row. CsvOfTable takes the opposite path and writes each cell in a form that CellValue
 * reads back to the same type, for cells that came from CSV. The lookups and AddTable work on the
 * "tables" array inside a measurement's data. Nothing is kept between calls.
 */
#include "library/DataTable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <charconv>
#include <cmath>
#include <vector>

#include "library/Measurement.h"

namespace qm::library {

namespace {

// Cuts at each comma and knows no quotes, so the text given to TableFromCsv must not hold commas
// inside a cell. There is one cell more than there are commas: "1," gives "1" and an empty cell,
// and an empty line gives one empty cell. The views point into the caller's text.
std::vector<std::string_view> Split(std::string_view line) {
    std::vector<std::string_view> cells;
    for (;;) {
        const std::size_t comma = line.find(',');
        cells.push_back(line.substr(0, comma));
        if (comma == std::string_view::npos) {
            return cells;
        }
        line = line.substr(comma + 1);
    }
}

QJsonValue CellValue(std::string_view cell) {
    if (cell.empty()) {
        return QJsonValue(QJsonValue::Null);
    }
    if (cell == "true" || cell == "false") {
        return QJsonValue(cell == "true");
    }
    // Only a cell that from_chars reads to its last character becomes a number: "1e3" is 1000, but
    // "12 dB", " 5" and "+5" stay text. The isfinite test keeps "inf" and "nan" as text too, since
    // JSON has no numbers for them.
    double value = 0.0;
    const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
    if (error == std::errc() && end == cell.data() + cell.size() && std::isfinite(value)) {
        return QJsonValue(value);
    }
    return QJsonValue(QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size())));
}

// A null matches none of the branches and adds nothing, which leaves the empty cell that CellValue
// turns into null again.
void AppendCell(std::string& text, const QJsonValue& cell) {
    if (cell.isDouble()) {
        // Without a format or precision, to_chars writes the shortest text that reads back as the
        // same double; that takes at most 24 characters, so the buffer cannot run out.
        char digits[32];
        const auto result = std::to_chars(digits, digits + sizeof digits, cell.toDouble());
        text.append(digits, result.ptr);
    } else if (cell.isBool()) {
        text += cell.toBool() ? "true" : "false";
    } else if (cell.isString()) {
        // Quoted where the text would break the line's cells (RFC 4180); the program's own
        // CSV cells never need it.
        const std::string value = cell.toString().toStdString();
        if (value.find_first_of(",\"\r\n") == std::string::npos) {
            text += value;
            return;
        }
        text += '"';
        for (const char c : value) {
            text += c == '"' ? "\"\"" : std::string(1, c);
        }
        text += '"';
    }
}

// Adds one name to `columns` for each value it adds to `row`, so both stay the same length at
// every depth. The order is QJsonObject's own, sorted by key, and a nested object without keys
// adds no column.
void Flatten(const QJsonObject& object, const QString& prefix, QJsonArray& columns, QJsonArray& row) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = prefix.isEmpty() ? it.key() : prefix + u'.' + it.key();
        if (it.value().isObject()) {
            Flatten(it.value().toObject(), key, columns, row);
            continue;
        }
        columns.append(key);
        if (it.value().isArray()) {
            row.append(QString::fromUtf8(QJsonDocument(it.value().toArray()).toJson(QJsonDocument::Compact)));
        } else {
            row.append(it.value());
        }
    }
}

}  // namespace

QJsonObject TableFromObject(std::string_view name, const QJsonObject& object) {
    QJsonArray columns;
    QJsonArray row;
    Flatten(object, QString(), columns, row);
    QJsonObject table;
    table.insert(QStringLiteral("name"), QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    table.insert(QStringLiteral("columns"), columns);
    table.insert(QStringLiteral("rows"), QJsonArray{row});
    return table;
}

QJsonObject TableFromCsv(std::string_view name, std::string_view csv) {
    std::vector<std::string_view> lines;
    while (!csv.empty()) {
        const std::size_t end = csv.find('\n');
        lines.push_back(csv.substr(0, end));
        // After a closing line break the rest is empty and the loop ends, so "a\n1\n" gives two
        // lines and not a third empty one. A blank line in the middle does count as a row.
        csv = end == std::string_view::npos ? std::string_view() : csv.substr(end + 1);
    }
    if (lines.empty() || lines.front().empty()) {
        throw LibraryError("a table without a header cannot be stored");
    }
    const std::vector<std::string_view> header = Split(lines.front());
    QJsonArray columns;
    for (const std::string_view column : header) {
        columns.append(QString::fromUtf8(column.data(), static_cast<qsizetype>(column.size())));
    }
    QJsonArray rows;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string_view> cells = Split(lines[i]);
        // Cells belong to columns by position alone, so a row of another width is refused, not
        // padded. The row number in the message counts from 1 below the header.
        if (cells.size() != header.size()) {
            throw LibraryError("row " + std::to_string(i) + " of the table " + std::string(name) + " has " +
                               std::to_string(cells.size()) + " cells, not " + std::to_string(header.size()));
        }
        QJsonArray row;
        for (const std::string_view cell : cells) {
            row.append(CellValue(cell));
        }
        rows.append(row);
    }
    QJsonObject table;
    table.insert(QStringLiteral("name"), QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    table.insert(QStringLiteral("columns"), columns);
    table.insert(QStringLiteral("rows"), rows);
    return table;
}

std::string CsvOfTable(const QJsonObject& table) {
    std::string text;
    const QJsonArray columns = table.value(QStringLiteral("columns")).toArray();
    for (qsizetype i = 0; i < columns.size(); ++i) {
        text += i == 0 ? "" : ",";
        text += columns[i].toString().toStdString();
    }
    text += '\n';
    for (const QJsonValue& row : table.value(QStringLiteral("rows")).toArray()) {
        const QJsonArray cells = row.toArray();
        for (qsizetype i = 0; i < cells.size(); ++i) {
            if (i != 0) {
                text += ',';
            }
            AppendCell(text, cells[i]);
        }
        text += '\n';
    }
    return text;
}

// The first match wins when two columns share a name.
qsizetype ColumnIndex(const QJsonObject& table, std::string_view name) {
    const QString wanted = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    const QJsonArray columns = table.value(QStringLiteral("columns")).toArray();
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (columns[i].toString() == wanted) {
            return i;
        }
    }
    return -1;
}

std::optional<QJsonObject> FindTable(const QJsonObject& data, std::string_view name) {
    const QString wanted = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    for (const QJsonValue& value : data.value(QStringLiteral("tables")).toArray()) {
        const QJsonObject table = value.toObject();
        if (name.empty() || table.value(QStringLiteral("name")).toString() == wanted) {
            return table;
        }
    }
    return std::nullopt;
}

void AddTable(QJsonObject& data, const QJsonObject& table) {
    // toArray gives a separate copy, so the longer array has to be put back with insert. Data
    // without a "tables" key starts from an empty array here.
    QJsonArray tables = data.value(QStringLiteral("tables")).toArray();
    tables.append(table);
    data.insert(QStringLiteral("tables"), tables);
}

}  // namespace qm::library
