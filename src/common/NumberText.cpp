#include "common/NumberText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace qm {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Length of the number at the start of `text` (after `start`), 0 when there is none.
std::size_t NumberLength(std::string_view text, std::size_t start) {
    // Scans sign, digits, fraction and exponent in turn; `i` moves past a part only once that part
    // is known to be complete. The length includes the sign.
    std::size_t i = start;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    std::size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        std::size_t j = i + 1;
        std::size_t fraction = 0;
        while (j < text.size() && IsDigit(text[j])) {
            ++j;
            ++fraction;
        }
        // A point counts when a digit stands on either side of it, so "5." and ".5" are taken
        // whole while a lone "." gives 0.
        if (digits + fraction > 0) {
            i = j;
            digits += fraction;
        }
    }
    if (digits == 0) {
        return 0;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
            ++j;
        }
        std::size_t exponentDigits = 0;
        while (j < text.size() && IsDigit(text[j])) {
            ++j;
            ++exponentDigits;
        }
        // An exponent without digits is left out: "12e+" has length 2, the "12".
        if (exponentDigits > 0) {
            i = j;
        }
    }
    return i - start;
}

std::size_t SkipBlanks(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    return i;
}

// Position after the blanks and tabs at the end of `text`.
std::size_t EndWithoutBlanks(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) {
        --end;
    }
    return end;
}

// The text without the blanks and tabs around it.
std::string_view TrimBlanks(std::string_view text) {
    const std::size_t start = SkipBlanks(text);
    return start >= text.size() ? std::string_view() : text.substr(start, EndWithoutBlanks(text) - start);
}

// The value of a text that is one number and nothing else, blanks and tabs around it allowed
// (the form of the stored settings, which also takes a sign '+', a fraction without leading
// digits and an exponent, as a number at the start of a text does).
std::optional<double> WholeTextNumber(std::string_view text) {
    const std::string_view number = TrimBlanks(text);
    if (number.empty() || NumberLength(number, 0) != number.size()) {
        return std::nullopt;
    }
    const double value = NumberAtStart(number);
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Digits, at least one, from `i` on; the position after them.
std::size_t SkipDigits(std::string_view text, std::size_t i) {
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
    }
    return i;
}

// True when the text is [-]digits, and with `fraction` also [-]digits.digits.
bool IsPlainNumber(std::string_view text, bool fraction) {
    std::size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
    const std::size_t whole = SkipDigits(text, i);
    if (whole == i) {
        return false;
    }
    i = whole;
    if (fraction && i < text.size() && text[i] == '.') {
        const std::size_t end = SkipDigits(text, i + 1);
        if (end == i + 1) {
            return false;
        }
        i = end;
    }
    return i == text.size();
}

std::string_view Print(std::span<char> out, const char* format, double value) {
    const int n = std::snprintf(out.data(), out.size(), format, value);
    if (n < 0) {
        return {};
    }
    // snprintf returns the length the full text would have had, so it is cut to what was stored:
    // 1e60 with four decimals needs 66 characters, and a buffer of 48 yields a view of 47.
    return {out.data(), std::min(static_cast<std::size_t>(n), out.size() - 1)};
}

// printf's "%.Nf" (with zeroWidth, "%0W.Nf" of a value of at least 0) by std::to_chars, which
// gives the same digits without parsing a format: the captions are made for every block. A
// value that is not finite, or too long for the buffer, goes through printf itself.
std::string_view Fixed(std::span<char> out, const char* format, double value, int decimals,
                       std::size_t zeroWidth = 0) {
    if (!std::isfinite(value) || out.empty()) {
        return Print(out, format, value);
    }
    // The last character is held back from to_chars, which writes no terminator, so that the '\0'
    // below has room.
    char* const first = out.data();
    const auto [end, error] =
        std::to_chars(first, first + out.size() - 1, value, std::chars_format::fixed, decimals);
    if (error != std::errc()) {
        return Print(out, format, value);
    }
    auto length = static_cast<std::size_t>(end - first);
    // Pads in place: "5.50" with zeroWidth 5 moves right by one and gets one '0', giving "05.50".
    // The ranges overlap, hence memmove. A minus sign would end up behind the zeros, so callers
    // that pad must pass a magnitude.
    if (length < zeroWidth && zeroWidth < out.size()) {
        std::memmove(first + (zeroWidth - length), first, length);
        std::fill(first, first + (zeroWidth - length), '0');
        length = zeroWidth;
    }
    first[length] = '\0';
    return {first, length};
}

// Drops the sign of a text that shows no non-zero digit ("-0.0000" becomes "0.0000").
std::string_view DropSignOfZero(std::string_view text) {
    if (!text.empty() && text.front() == '-' && text.find_first_of("123456789") == std::string_view::npos) {
        // The view now starts one character into the buffer, so callers must use the view and not
        // the buffer's start.
        return text.substr(1);
    }
    return text;
}

}  // namespace

std::int64_t RoundHalfEven(double value) {
    // nearbyint follows the current rounding mode, by default halves to even: 2.5 gives 2, 3.5
    // gives 4. The cast checks nothing, so the value must be finite and fit 64 bits.
    return static_cast<std::int64_t>(std::nearbyint(value));
}

double NumberAtStart(std::string_view text) {
    const std::size_t start = SkipBlanks(text);
    const std::size_t length = NumberLength(text, start);
    if (length == 0) {
        return 0.0;
    }
    std::size_t first = start;
    if (text[first] == '+') {
        ++first;  // from_chars takes a minus sign only
    }
    double value = 0.0;
    // The end is the one NumberLength found, so "inf" and "nan", which from_chars would accept,
    // never get here.
    const auto [ptr, ec] = std::from_chars(text.data() + first, text.data() + start + length, value);
    // A number too large, such as "1e999", becomes an infinity of its sign, which ParseDecimal
    // then refuses.
    if (ec == std::errc::result_out_of_range) {
        return text[start] == '-' ? -HUGE_VAL : HUGE_VAL;
    }
    return ec == std::errc() ? value : 0.0;
}

bool StartsWithNumber(std::string_view text) {
    return NumberLength(text, SkipBlanks(text)) > 0;
}

std::string_view FormatWhole(double value, std::span<char> out) {
    // Rounded before the zero test, so 0.5 and -0.4 both give an empty text and "-0" cannot
    // appear.
    const double rounded = std::nearbyint(value);
    if (rounded == 0.0) {
        return {out.data(), 0};
    }
    return Fixed(out, "%.0f", rounded, 0);
}

std::string_view FormatFourDecimals(double value, std::span<char> out) {
    return DropSignOfZero(Fixed(out, "%.4f", value, 4));
}

std::string_view FormatTwoByTwo(double value, std::span<char> out) {
    // Width 5 pads the magnitude to two digits before the point ("05.50").
    const std::string_view magnitude = Fixed(out.subspan(1), "%05.2f", std::fabs(value), 2, 5);
    // The magnitude was written from out[1] on, leaving out[0] free for a sign. The sign needs a
    // non-zero digit in the rounded text: -0.004 shows "00.00", -5.5 shows "-05.50".
    const bool negative =
        std::signbit(value) && magnitude.find_first_of("123456789") != std::string_view::npos;
    if (!negative) {
        return magnitude;
    }
    out[0] = '-';
    return {out.data(), magnitude.size() + 1};
}

std::string_view FormatTwoDecimals(double value, std::span<char> out) {
    return DropSignOfZero(Fixed(out, "%.2f", value, 2));
}

// The owned forms let the view form write into a local buffer and copy the result before that
// buffer goes away.
std::string FormatWhole(double value) {
    char buffer[kFormatBufferSize];
    return std::string(FormatWhole(value, buffer));
}

std::string FormatFourDecimals(double value) {
    char buffer[kFormatBufferSize];
    return std::string(FormatFourDecimals(value, buffer));
}

std::string FormatTwoByTwo(double value) {
    char buffer[kFormatBufferSize];
    return std::string(FormatTwoByTwo(value, buffer));
}

std::string FormatTwoDecimals(double value) {
    char buffer[kFormatBufferSize];
    return std::string(FormatTwoDecimals(value, buffer));
}

std::string NumberText(double value) {
    // Plain decimal digits ("0.0001", "100000"), not the exponent form that the shortest
    // general text would give; the exponent form only for magnitudes whose decimal digits do
    // not fit the buffer.
    char buffer[kFormatBufferSize];
    std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    // 1e60 would need 61 digits, more than the buffer holds, so it is written as "1e+60".
    if (result.ec != std::errc()) {
        result = std::to_chars(buffer, buffer + sizeof buffer, value);
    }
    std::string digits(buffer, result.ec == std::errc() ? result.ptr : buffer);
    return std::signbit(value) && value != 0.0 ? digits : " " + digits;
}

std::string_view BoolText(bool value) {
    return value ? "True" : "False";
}

std::optional<double> StoredNumberValue(std::string_view text) {
    return WholeTextNumber(text);
}

std::optional<std::int32_t> WholeNumberValue(std::string_view text) {
    const std::optional<double> value = WholeTextNumber(text);
    if (!value) {
        return std::nullopt;
    }
    // The range is tested after rounding: "2147483647.4" is accepted as 2147483647, while
    // "2147483647.5" rounds to 2147483648 and is refused. Both limits are exact as doubles.
    const double rounded = std::nearbyint(*value);
    if (rounded < static_cast<double>(INT32_MIN) || rounded > static_cast<double>(INT32_MAX)) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(rounded);
}

std::optional<double> ParseDecimal(std::string_view text) {
    if (!IsPlainNumber(text, true)) {
        return std::nullopt;
    }
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> ParseWhole(std::string_view text, std::int64_t min, std::int64_t max) {
    if (!IsPlainNumber(text, false)) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

std::optional<bool> BoolValue(std::string_view text) {
    const std::string_view trimmed = TrimBlanks(text);
    const auto equalsIgnoringCase = [trimmed](std::string_view word) {
        // Sizes are compared first because std::equal reads as many characters of `word` as
        // `trimmed` has.
        return trimmed.size() == word.size() &&
               std::equal(trimmed.begin(), trimmed.end(), word.begin(), [](char a, char b) {
                   // tolower is undefined for negative values other than EOF, which a plain char
                   // above 127 can be, hence the casts.
                   return std::tolower(static_cast<unsigned char>(a)) ==
                          std::tolower(static_cast<unsigned char>(b));
               });
    };
    if (equalsIgnoringCase("True")) {
        return true;
    }
    if (equalsIgnoringCase("False")) {
        return false;
    }
    const std::optional<double> value = WholeTextNumber(trimmed);
    if (!value) {
        return std::nullopt;
    }
    // The number is not rounded first, so "0.5" is true, and "0.0" is false.
    return *value != 0.0;
}

}  // namespace qm
