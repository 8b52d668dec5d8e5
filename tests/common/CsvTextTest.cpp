// The CSV files' number fields: each reads back as the very double written, whatever the
// process's locale, and a number without a value is an empty field.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "common/CsvText.h"

namespace qm {
namespace {

TEST(CsvText, NumbersReadBackExactlyInTheirShortestForm) {
    struct Case {
        double value;
        const char* text;
    };
    for (const Case c : {Case{0.0, "0"}, Case{-0.0, "-0"}, Case{1000.0, "1000"}, Case{0.1, "0.1"},
                         Case{-12.041824, "-12.041824"}, Case{25.178508235883346, "25.178508235883346"},
                         Case{1e-300, "1e-300"}, Case{5e-324, "5e-324"}}) {
        std::string text;
        AppendCsvNumber(text, c.value);
        EXPECT_EQ(text, c.text);
    }
    // Random doubles of every magnitude, read back by the C library.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> exponent(-300.0, 300.0);
    for (int i = 0; i < 2000; ++i) {
        const double value = (i % 2 == 0 ? 1.0 : -1.0) * std::pow(10.0, exponent(random));
        std::string text;
        AppendCsvNumber(text, value);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    }
}

TEST(CsvText, RowsSeparateFieldsAndLeaveNoValueEmptyInAnyLocale) {
    const char* const before = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = before != nullptr ? before : "C";
    // A locale with a decimal comma, where the machine has one; the fields keep their point.
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    std::string text = "left,";
    AppendCsvRow(text, {1.5, std::numeric_limits<double>::quiet_NaN(), -2.25,
                        std::numeric_limits<double>::infinity()});
    AppendCsvRow(text, {});
    AppendCsvRow(text, {std::numeric_limits<double>::quiet_NaN()});
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(text, "left,1.5,,-2.25,\n\n\n") << (comma ? "with a decimal comma" : "");
}

}  // namespace
}  // namespace qm
