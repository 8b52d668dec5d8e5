/*
 * Builds CSV lines at the end of the caller's string; the values 1.5, NaN, 2 give "1.5,,2".
 */
#include "common/CsvText.h"

#include <charconv>
#include <cmath>

namespace qm {

void AppendCsvNumber(std::string& text, double value) {
    if (!std::isfinite(value)) {
        return;
    }
    char digits[32];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, result.ptr);
}

void AppendCsvRow(std::string& text, std::initializer_list<double> values) {
    bool first = true;
    for (const double value : values) {
        // A flag, because `text` may already hold earlier rows and the first field may be empty.
        if (!first) {
            text += ',';
        }
        first = false;
        AppendCsvNumber(text, value);
    }
    text += '\n';
}

}  // namespace qm
