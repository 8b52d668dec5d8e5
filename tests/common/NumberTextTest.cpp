/*
 * Checks the conversions between numbers and text with tables of input and expected result, each
 * entry traced by its input. The writing side covers caption formats, compared with printf as
 * well, and stored texts, which must read back to the same double. The reading side has three
 * degrees of strictness: NumberAtStart takes a number from the front and ignores the rest,
 * StoredNumberValue, WholeNumberValue and BoolValue want the whole text but allow blanks around
 * it, and ParseDecimal and ParseWhole refuse even those. The tests share no state.
 */
#include "common/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace qm {
namespace {

// One value with its text in each caption format.
struct FormatCase {
    double value;
    const char* whole;
    const char* fourDecimals;
    const char* twoByTwo;
    const char* twoDecimals;
};

TEST(NumberText, FormatsOfTheCaptions) {
    // The whole format leaves the text empty when the value rounds to zero, as 0.3 does. A value
    // that rounds to zero also loses its minus sign, so -0.00001 is 0.0000. In the third column
    // the minus does not count towards the two digits before the point: -5.5 is -05.50.
    const FormatCase cases[] = {
        {57.4, "57", "57.4000", "57.40", "57.40"},
        {0.3, "", "0.3000", "00.30", "0.30"},
        {0.01, "", "0.0100", "00.01", "0.01"},
        {12.34567, "12", "12.3457", "12.35", "12.35"},
        {-0.5, "", "-0.5000", "-00.50", "-0.50"},
        {-45.678, "-46", "-45.6780", "-45.68", "-45.68"},
        {-5.5, "-6", "-5.5000", "-05.50", "-5.50"},
        {-105.2, "-105", "-105.2000", "-105.20", "-105.20"},
        {-40.0, "-40", "-40.0000", "-40.00", "-40.00"},
        {2.5, "2", "2.5000", "02.50", "2.50"},  // halves go to even
        {0.0, "", "0.0000", "00.00", "0.00"},
        {-0.00001, "", "0.0000", "00.00", "0.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(FormatWhole(c.value), c.whole);
        EXPECT_EQ(FormatFourDecimals(c.value), c.fourDecimals);
        EXPECT_EQ(FormatTwoByTwo(c.value), c.twoByTwo);
        EXPECT_EQ(FormatTwoDecimals(c.value), c.twoDecimals);
    }
}

// The captions give printf's digits: checked against snprintf over values of every size,
// exact binary halves, and the values that go through printf itself.
TEST(NumberText, CaptionDigitsAreThoseOfPrintf) {
    const auto printed = [](const char* format, double value) {
        char buffer[kFormatBufferSize];
        std::snprintf(buffer, sizeof buffer, format, value);
        return std::string(buffer);
    };
    // 0.125 and 0.375 are exact halves at two decimals and go to 0.12 and 0.38. 2.675 is stored
    // slightly below its decimal form and gives 2.67, which a multiply-and-round would easily
    // miss. 99.99995 carries into a third digit before the point.
    std::vector<double> values = {0.125, 0.375, 2.675, 1e-5, 99.99995, 1e20, HUGE_VAL, NAN};
    std::uint64_t seed = 7;
    for (int i = 0; i < 20000; ++i) {
        // A fixed seed and unsigned arithmetic, which wraps by definition, give the same values on
        // each run.
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        // The shift leaves 53 bits, as many as a double holds exactly, and the divisor is 2 to the
        // power 53, so the result stays below 1.
        const double unit = static_cast<double>(seed >> 11) / 9007199254740992.0;  // [0, 1)
        // Exponents run from -4 to 7, so the values have both signs and reach at most 5000000 in
        // size.
        values.push_back((unit - 0.5) * std::pow(10.0, (i % 12) - 4));
    }
    for (const double v : values) {
        SCOPED_TRACE(v);
        // Magnitudes are compared because the captions treat the sign differently from printf:
        // they drop it from a rounded zero, and %05.2f counts it in the width, giving -5.50 where
        // the caption has -05.50.
        EXPECT_EQ(FormatTwoDecimals(std::fabs(v)), printed("%.2f", std::fabs(v)));
        EXPECT_EQ(FormatFourDecimals(std::fabs(v)), printed("%.4f", std::fabs(v)));
        EXPECT_EQ(FormatTwoByTwo(std::fabs(v)), printed("%05.2f", std::fabs(v)));
        const double rounded = std::nearbyint(v);
        // Zero is left out because FormatWhole then gives an empty text where printf gives 0. A
        // NaN differs from zero and is compared too.
        if (rounded != 0.0) {
            EXPECT_EQ(FormatWhole(v), printed("%.0f", rounded));
        }
    }
}

TEST(NumberText, NumberAtStartOfText) {
    // Reading stops at the first character that cannot continue the number: 12,5 gives 12, 0x10
    // gives 0, and 1e gives 1 because an exponent without digits is not taken. A text without a
    // number gives 0.
    const std::pair<const char*, double> cases[] = {
        {"1000", 1000.0}, {"  1000 Hz", 1000.0}, {"\t-12.5x", -12.5},
        {"+3", 3.0},      {" .5", 0.5},          {"7.", 7.0},
        {"1e3", 1000.0},  {"1e", 1.0},           {"2E-2", 0.02},
        {"", 0.0},        {"abc", 0.0},          {"-", 0.0},
        {".", 0.0},       {"N/A", 0.0},          {" 0.0150", 0.015},
        {"12,5", 12.0},   {"inf", 0.0},          {"0x10", 0.0},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_DOUBLE_EQ(NumberAtStart(text), expected);
    }
    // Too large a number becomes infinity here, where StoredNumberValue gives no value.
    EXPECT_TRUE(std::isinf(NumberAtStart("1e999")));
    // NumberAtStart answers 0 both for a zero and for no number; StartsWithNumber tells the two
    // apart.
    EXPECT_TRUE(StartsWithNumber(" 5"));
    EXPECT_FALSE(StartsWithNumber(" x5"));
}

TEST(NumberText, RoundsHalvesToEven) {
    // A half goes to the even neighbour, so 1.5 and 2.5 both become 2, and -2.5 mirrors 2.5.
    EXPECT_EQ(RoundHalfEven(0.5), 0);
    EXPECT_EQ(RoundHalfEven(1.5), 2);
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(-2.5), -2);
    EXPECT_EQ(RoundHalfEven(10.77), 11);
}

TEST(NumberText, StoredNumberTextsReadBackExactly) {
    // A number that is not negative has a blank in the place of the sign.
    EXPECT_EQ(NumberText(1), " 1");
    EXPECT_EQ(NumberText(0), " 0");
    EXPECT_EQ(NumberText(-40), "-40");
    EXPECT_EQ(NumberText(0.015), " 0.015");
    EXPECT_EQ(NumberText(0.0001), " 0.0001");
    EXPECT_EQ(NumberText(-0.0001), "-0.0001");
    EXPECT_EQ(NumberText(100000), " 100000");
    // Small numbers are written out in full, without an exponent.
    EXPECT_EQ(NumberText(1e-9), " 0.000000001");
    for (double v : {0.1, -0.0150, 3.996, 1e-9, 123456.789, 1e300, -5e-324, 1e22}) {
        // Compared exactly, down to the smallest double, 5e-324; the reader skips the leading
        // blank.
        EXPECT_EQ(NumberAtStart(NumberText(v)), v);
    }
    EXPECT_EQ(BoolText(true), "True");
    EXPECT_EQ(BoolText(false), "False");
}

// Stored texts keep the wider form they have always been read in; only options and fields
// are held to the plain one.
TEST(NumberText, StoredNumberValueOfAText) {
    // The whole text must be the number: 1x has no value here, though NumberAtStart would read 1
    // from it.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {" 1.5", 1.5},         {"+3", 3.0},        {".5", 0.5},          {"1e3", 1000.0},
        {"-2.5 ", -2.5},       {"", std::nullopt}, {"1x", std::nullopt}, {"1e999", std::nullopt},
        {"0x2", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(StoredNumberValue(text), expected);
    }
}

TEST(NumberText, WholeNumberValueOfAText) {
    // The text is read as a decimal number, exponent included, and then rounded. A result outside
    // 32 bits has no value and does not wrap: 2147483647 is taken, 2147483648 is not.
    const std::pair<const char*, std::optional<std::int32_t>> cases[] = {
        {"1", 1},
        {" 1", 1},
        {" 0 ", 0},
        {"\t-1\t", -1},
        {"+7", 7},
        {"2.5", 2},  // halves go to even
        {"3.5", 4},
        {"-0.4", 0},
        {"1e3", 1000},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},
        {"1e999", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {"1x", std::nullopt},
        {"1 2", std::nullopt},
        {"N/A", std::nullopt},
        {"True", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(WholeNumberValue(text), expected);
    }
}

// Options and fields take the number alone, in plain decimal form: what a strtod or a
// stream would also read (blanks, a sign '+', a bare point, an exponent, hexadecimal,
// infinity) is refused.
TEST(NumberText, StrictDecimalReading) {
    // Leading zeros are allowed, and so are many decimals: the long entry has its first digit at
    // the thirtieth place and equals 1e-30. A point needs a digit on both sides.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"1", 1.0},
        {"-3", -3.0},
        {"0.5", 0.5},
        {"-0.25", -0.25},
        {"007.50", 7.5},
        {"0.000000000000000000000000000001", 1e-30},
        {"+3", std::nullopt},
        {".5", std::nullopt},
        {"-.5", std::nullopt},
        {"5.", std::nullopt},
        {"1e3", std::nullopt},
        {"1E-3", std::nullopt},
        {"1e-300", std::nullopt},
        {"", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"\t1", std::nullopt},
        {"0x2", std::nullopt},
        {"0x1p3", std::nullopt},
        {"inf", std::nullopt},
        {"-infinity", std::nullopt},
        {"nan", std::nullopt},
        {"1e400", std::nullopt},
        {"-1e400", std::nullopt},
        {"1,5", std::nullopt},
        {".", std::nullopt},
        {"-", std::nullopt},
        {"1e", std::nullopt},
        {"++1", std::nullopt},
        {"1.2.3", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ParseDecimal(text), expected);
    }
}

TEST(NumberText, StrictWholeReading) {
    // Both ends of the 64-bit range are read, and one step beyond gives no value. A minus is
    // accepted, a plus is not.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"0", 0},
        {"42", 42},
        {"+42", std::nullopt},
        {"-42", -42},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"0x2", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ParseWhole(text), expected);
    }
    // The limits are inclusive. 2147483648 would fit 64 bits, so here it is the given upper limit
    // that refuses it.
    EXPECT_EQ(ParseWhole("2147483647", 0, INT32_MAX), INT32_MAX);
    EXPECT_EQ(ParseWhole("2147483648", 0, INT32_MAX), std::nullopt);
    EXPECT_EQ(ParseWhole("-1", 0, INT32_MAX), std::nullopt);
}

TEST(NumberText, TruthValueOfAText) {
    // The words are read in upper or lower case with blanks around them, and a number counts as
    // true unless it is zero, so -1 is true. Text that is neither has no value, which keeps it
    // apart from False.
    const std::pair<const char*, std::optional<bool>> cases[] = {
        {"True", true},
        {"False", false},
        {"true", true},
        {" FALSE ", false},
        {"0", false},
        {"1", true},
        {"-1", true},
        {" 0.0", false},
        {"", std::nullopt},
        {"Yes", std::nullopt},
        {"Truex", std::nullopt},
        {"1a", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(BoolValue(text), expected);
    }
}

}  // namespace
}  // namespace qm
