#pragma once
// Number formats of the window's captions and the number conversions of the settings texts.
// Every function here is allocation-free except those returning std::string, so the per-block
// path may use the buffer forms.

#include <cstdint>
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
// " 0.015", "-40"): the form in which numbers are stored as settings. The shortest text that
// reads back as the same double.
std::string NumberText(double value);

// "True" or "False".
std::string_view BoolText(bool value);

}  // namespace qm
