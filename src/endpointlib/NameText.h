#pragma once
// Conversions of the names and identifiers that cross the library's C interface. Endpoint
// names and identifiers are UTF-16 inside the library; outside they are 8-bit strings. This
// system's narrow encoding (its "ANSI code page") is UTF-8.

#include <string>
#include <string_view>

namespace tarvi {

// Keeps the low byte of each UTF-16 code unit (no code-page conversion): "ł" (U+0142) becomes
// "B" (0x42). A unit whose low byte is 0 ends the name for a caller that reads it as C text.
std::string NarrowName(std::u16string_view name);

// Decodes the caller's 8-bit text; a byte that does not start a valid UTF-8 sequence is taken
// as the code point of the same value.
std::u16string DecodeNarrow(std::string_view text);

// Encodes to UTF-8, cut at a whole character so that the result has at most `maxBytes` bytes.
std::string EncodeNarrow(std::u16string_view text, std::size_t maxBytes);

// Lower-cases the letters A-Z and the Latin-1 capitals; other code units stay as they are.
std::u16string LowerCase(std::u16string_view text);

// Upper-cases the ASCII letters of an 8-bit string in place.
void UpperCaseInPlace(std::string& text);

}  // namespace tarvi
