#pragma once
// Number formats of the window's captions and the number conversions of the settings texts.
// Every function here is allocation-free except those returning std::string, so the per-block
// path may use the buffer forms.

#include <climits>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qm {

// Rounds to the nearest whole number, halves to even (the program's rule for every
// floating-point to whole-number conversion).
std::int64_t RoundHalfEven(double value);

// The number at the start of a text: leading blanks and tabs skipped, then an optional sign,
// digits, an optional fraction with a point and an optional exponent. 0 when there is none.
double NumberAtStart(std::string_view text);

// True when the text, after leading blanks, starts with a number.
bool StartsWithNumber(std::string_view text);

// The formats below write into `out` and return the text written (a view into `out`).
// A buffer of kFormatBufferSize characters holds every result.
inline constexpr std::size_t kFormatBufferSize = 48;

// "##": whole number, rounded, no leading zeros; empty when it rounds to 0.
std::string_view FormatWhole(double value, std::span<char> out);
// "#0.0000": at least one digit before the point, exactly four after.
std::string_view FormatFourDecimals(double value, std::span<char> out);
// "00.00": at least two digits before the point, exactly two after, sign in front.
std::string_view FormatTwoByTwo(double value, std::span<char> out);
// "#0.00": at least one digit before the point, exactly two after.
std::string_view FormatTwoDecimals(double value, std::span<char> out);

// The same formats as owned strings, for callers off the per-block path.
std::string FormatWhole(double value);
std::string FormatFourDecimals(double value);
std::string FormatTwoByTwo(double value);
std::string FormatTwoDecimals(double value);

// Decimal text of a number with a leading blank when it is not negative (" 1", " 0",
// " 0.015", "-40", " 0.0001", " 100000"): the form in which numbers are stored as settings.
// The shortest plain decimal text that reads back as the same double; only magnitudes
// beyond about 1e40 or below 1e-40 take the exponent form.
std::string NumberText(double value);

// "True" or "False".
std::string_view BoolText(bool value);

// The whole-number value of a text that is one number and nothing else (blanks and tabs
// around it allowed), rounded halves to even: " 1" gives 1, "2.5" gives 2, "1e3" gives 1000.
// Nothing when the text is empty, holds anything besides the number ("1x", "abc", "1 2") or
// lies outside the 32-bit range.
std::optional<std::int32_t> WholeNumberValue(std::string_view text);

// The value of a stored text that is one number and nothing else (blanks and tabs around it
// allowed), in the wider form of the stored settings: a sign '+', a fraction without leading
// digits and an exponent are read as NumberAtStart reads them. Nothing when the text holds
// anything else or the number is not finite.
std::optional<double> StoredNumberValue(std::string_view text);

// The strict readers of numbers given on the command line and in fields of a text (options,
// tone fields of every face): the text is the number and nothing else, in
// plain decimal form, read the same in every locale. No blanks around it, no sign '+', no
// exponent ("1e3"), no point without digits on both sides (".5", "5."), no hexadecimal
// ("0x2"), no "inf" or "nan", nothing that overflows.

// [-]digits[.digits], finite.
std::optional<double> ParseDecimal(std::string_view text);

// [-]digits, from `min` to `max`.
std::optional<std::int64_t> ParseWhole(std::string_view text, std::int64_t min = INT64_MIN,
                                       std::int64_t max = INT64_MAX);

// The truth value of a text: "True" or "False" in any letter case, or a number as a whole
// (not 0 is true), blanks around it allowed. Nothing for any other text.
std::optional<bool> BoolValue(std::string_view text);

}  // namespace qm
