#pragma once
// The faces' messages on standard error: one line each, whatever the paths and texts in
// them hold. Plain C++.

#include <string>
#include <string_view>

namespace qm {

// What every message of the program on standard error starts with.
inline constexpr std::string_view kMessagePrefix = "QuillonMeter: ";

// What every message about a refused option ends with (a value, an option unknown, missing,
// given twice or beside one it excludes; not a file that cannot be used): where the forms are.
inline constexpr std::string_view kHelpHint = "; see QuillonMeter --help";

// `text` with every control character written as an escape (\n, \r, \t, \\xHH for the
// others and DEL, \\u0080 to \\u009f for the C1 controls) and every byte that is not part of
// well-formed UTF-8 as \\xHH, so that it stays on one line and a terminal shows it as it is;
// other characters (letters of any script) as they are.
std::string OneLine(std::string_view text);

// The length in bytes of the well-formed UTF-8 character that starts at text[i] (1 for ASCII;
// shortest form, no surrogate, at most U+10FFFF); 0 when the bytes there are not one.
std::size_t Utf8CharLength(std::string_view text, std::size_t i);

// Writes kMessagePrefix + OneLine(text) and a line end to standard error in one call.
void PrintMessage(std::string_view text);

}  // namespace qm
