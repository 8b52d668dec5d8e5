/*
 * Checks the text that the JSON writer produces, byte by byte, and the strict reader that the
 * tests use to read it back. Small helpers turn the appending functions into ones that return a
 * string. One fixture repeats the check under a locale with a decimal comma, where ordinary C
 * formatting would give invalid JSON.
 */
#include "common/JsonWriter.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "support/StrictJson.h"

namespace qm {
namespace {

// Switches the process to a locale with a decimal comma for one test, as a desktop session
// in Germany runs the program; skipped where the system has no such locale.
class DecimalCommaLocale : public ::testing::Test {
  protected:
    void SetUp() override {
        // Copied into a string because a later setlocale call may overwrite the text behind the
        // returned pointer.
        previous_ = std::setlocale(LC_ALL, nullptr);
        if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
            GTEST_SKIP() << "the locale de_DE.UTF-8 is not installed (scripts/install-deps.sh makes it)";
        }
        // Makes sure that the comma is really in force; otherwise the test would pass without
        // proving anything.
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    }
    // The locale belongs to the whole process, so it is put back for the tests that follow. This
    // also runs after a skip.
    void TearDown() override { std::setlocale(LC_ALL, previous_.c_str()); }

  private:
    std::string previous_;
};

std::string Fixed(double value, int decimals) {
    std::string out;
    AppendJsonFixed(out, value, decimals);
    return out;
}

std::string Significant(double value, int digits) {
    std::string out;
    AppendJsonSignificant(out, value, digits);
    return out;
}

std::string Quoted(std::string_view text) {
    std::string out;
    AppendJsonString(out, text);
    return out;
}

TEST(JsonWriter, NumbersInTheirFixedAndSignificantForms) {
    EXPECT_EQ(Fixed(-0.0016, 4), "-0.0016");
    EXPECT_EQ(Fixed(1000.0, 2), "1000.00");
    EXPECT_EQ(Fixed(-0.00004, 4), "0.0000");  // rounds to zero: no sign
    EXPECT_EQ(Fixed(-0.0, 3), "0.000");
    // A half goes to the even neighbour, so 2.5 gives 2 and not 3.
    EXPECT_EQ(Fixed(2.5, 0), "2");
    // 309 digits before the point, the point and one decimal make 311 characters, so the number is
    // not cut short.
    EXPECT_EQ(Fixed(1e308, 1).size(), 311u);
    EXPECT_EQ(Significant(0.0031234567, 6), "0.00312346");
    // Small values change to an exponent, which JSON allows.
    EXPECT_EQ(Significant(1.5e-7, 6), "1.5e-07");
    EXPECT_EQ(Significant(100.0, 6), "100");
    EXPECT_EQ(Significant(-0.0, 6), "0");
    // JSON has no form for NaN or infinity, so such a value becomes null.
    for (const double missing : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        EXPECT_EQ(Fixed(missing, 2), "null");
        EXPECT_EQ(Significant(missing, 6), "null");
    }
}

TEST(JsonWriter, StringsEscapeEveryControlCharacterAndStayUtf8) {
    EXPECT_EQ(Quoted("a\"b\\c"), R"("a\"b\\c")");
    EXPECT_EQ(Quoted("line\nnext\ttab\r\x01\x1f\x7f"),
              R"("line\u000anext\u0009tab\u000d\u0001\u001f\u007f")");
    // The literal is split before the "e" because a hexadecimal escape takes in all hex digits
    // that follow, and "\x9Fe" would be read as one escape.
    EXPECT_EQ(Quoted("Gr\xC3\xBC\xC3\x9F"
                     "e"),
              "\"Gr\xC3\xBC\xC3\x9F"
              "e\"");
    EXPECT_EQ(Quoted("\xFF\xC3"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");  // not UTF-8: U+FFFD each
    // The length is given because the string would otherwise end at the zero byte.
    const std::string nul("a\0b", 3);
    EXPECT_EQ(test::ParseStrictJson(Quoted(nul)).get<std::string>(), nul);
}

TEST(JsonWriter, AKeyIsWrittenOnce) {
    JsonObject object;
    object.Integer("block", 1).String("frequency", "1000");
    // The refused calls must leave the object as it was: the text below still has the first
    // values.
    EXPECT_THROW(object.Integer("block", 2), std::logic_error);
    EXPECT_THROW(object.Object("frequency", JsonObject()), std::logic_error);
    EXPECT_TRUE(object.Has("block"));
    EXPECT_FALSE(object.Has("left"));
    EXPECT_EQ(object.Text(), R"({"block":1,"frequency":"1000"})");
}

TEST_F(DecimalCommaLocale, TheSameBytesInEveryLocale) {
    JsonObject channel;
    channel.Fixed("gain_db", -0.0016, 4).Significant("thd_percent", 0.00123456, 6).Bool("settled", true);
    JsonArray harmonics;
    // All three kinds of entry in one array: a fixed number keeps its zeros, a significant one may
    // use an exponent, and NaN becomes null.
    harmonics.Fixed(-120.5, 3).Significant(1.5e-7, 6).Fixed(std::nan(""), 3);
    JsonObject line;
    line.Integer("block", 7).Object("left", channel).Array("harmonics_dbc", harmonics).Null("enob");
    const std::string text = line.Text();
    EXPECT_EQ(text, R"({"block":7,"left":{"gain_db":-0.0016,"thd_percent":0.00123456,"settled":true},)"
                    R"("harmonics_dbc":[-120.500,1.5e-07,null],"enob":null})");
    const nlohmann::json value = test::ParseStrictJson(text);
    EXPECT_DOUBLE_EQ(value["left"]["gain_db"].get<double>(), -0.0016);
}

TEST(StrictJsonReader, RefusesWhatAStrictReaderRefuses) {
    // Repeated keys are refused at the top level, nested and inside arrays. The others are a
    // decimal comma, NaN, trailing text, a trailing comma, empty input and single quotes.
    for (const char* bad :
         {R"({"left":1,"right":2,"left":3})", R"({"a":{"b":1,"b":2}})", R"([{"a":1},{"a":2,"a":3}])",
          R"({"gain":-0,0016})", R"({"x":NaN})", R"({"x":1} trailing)", R"({"x":1,})", "", R"({'x':1})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(test::ParseStrictJson(bad), test::StrictJsonError);
    }
    // The same key in objects side by side or nested is no repetition.
    EXPECT_NO_THROW(test::ParseStrictJson(R"({"left":{"db":1},"right":{"db":2},"db":[{"db":3}]})"));
}

}  // namespace
}  // namespace qm
