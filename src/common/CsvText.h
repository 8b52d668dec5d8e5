#pragma once
// The fields of the program's CSV files: numbers in their shortest exact form (the text reads
// back as the same double, in every locale), a number without a value an empty field. Plain C++.

#include <initializer_list>
#include <string>

namespace qm {

// Appends the shortest text that reads back as `value`; nothing for NaN or an infinity.
void AppendCsvNumber(std::string& text, double value);

// Appends the values as one line: the fields separated by commas, then the line end.
void AppendCsvRow(std::string& text, std::initializer_list<double> values);

}  // namespace qm
