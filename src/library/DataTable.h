#pragma once
// A table of a measurement's data as the library keeps it, a JSON object
//   {"name": "sweep", "columns": ["frequency_hz", ...], "rows": [[1000, "left", true, null, ...], ...]}
// made from the CSV text that the program writes for it: a cell that reads as a finite number
// is a number, "true" and "false" are booleans, an empty cell is null, any other cell is text.
// The CSV written back from it is the same text, byte for byte, for the program's own CSV
// files (their numbers are the shortest texts that read back as the same double).

#include <QJsonObject>
#include <optional>
#include <string>
#include <string_view>

namespace qm::library {

// Throws LibraryError when the text has no header or a row of another width than it.
QJsonObject TableFromCsv(std::string_view name, std::string_view csv);

// A one-row table of an object's values, nested objects' keys joined by dots ("gain_db.left");
// arrays as their JSON text.
QJsonObject TableFromObject(std::string_view name, const QJsonObject& object);

// The table's CSV text: its header line, then a line per row.
std::string CsvOfTable(const QJsonObject& table);

// The place of the column of that name in the table's columns; -1 when it has none.
qsizetype ColumnIndex(const QJsonObject& table, std::string_view name);

// The table of that name in a measurement's data ({"tables": [...]}); empty name: the first.
std::optional<QJsonObject> FindTable(const QJsonObject& data, std::string_view name);

// Appends `table` to the data's tables.
void AddTable(QJsonObject& data, const QJsonObject& table);

}  // namespace qm::library
