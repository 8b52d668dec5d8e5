/*
 * Makes text fit for one line on a terminal and writes it to standard error. OneLine walks the
 * text from left to right and hands each position with a byte of 0x80 or more to Utf8CharLength,
 * whose result decides between copying a whole character and escaping. PrintMessage joins prefix,
 * escaped text and line end.
 */
#include "common/ConsoleMessage.h"

#include <cstdio>

namespace qm {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendByteEscape(std::string& line, unsigned char byte) {
    line += "\\x";
    // High half first: 0x1B becomes \x1b.
    line += kHex[byte >> 4];
    line += kHex[byte & 0xF];
}

}  // namespace

std::size_t Utf8CharLength(std::string_view text, std::size_t i) {
    const auto at = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    if (i >= text.size()) {
        return 0;
    }
    const unsigned char lead = at(i);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, and 0x80 to 0xBF only continue a
    // character, so these leads end in 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong form
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length test has to come first: it keeps at(i + 1) and the loop below inside the text
    // when a character is cut off at the end.
    if (i + length > text.size() || at(i + 1) < low || at(i + 1) > high) {
        return 0;
    }
    for (std::size_t k = 2; k < length; ++k) {
        if (at(i + k) < 0x80 || at(i + k) > 0xBF) {
            return 0;
        }
    }
    return length;
}

std::string OneLine(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            line += c;
            ++i;
            continue;
        }
        if (byte >= 0x80) {
            const std::size_t length = Utf8CharLength(text, i);
            if (length == 0) {
                AppendByteEscape(line, byte);  // not UTF-8: the byte as it is
                // One byte only, so that the next byte is judged afresh: E2 41 gives \xe2 and then
                // A.
                ++i;
            } else if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
                // U+0080 to U+009F: control characters, some of which a terminal obeys.
                line += "\\u00";
                line += kHex[static_cast<unsigned char>(text[i + 1]) >> 4];
                line += kHex[static_cast<unsigned char>(text[i + 1]) & 0xF];
                i += 2;
            } else {
                line.append(text.substr(i, length));
                i += length;
            }
            continue;
        }
        if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else if (c == '\t') {
            line += "\\t";
        } else {
            AppendByteEscape(line, byte);
        }
        ++i;
    }
    return line;
}

void PrintMessage(std::string_view text) {
    // The line end is added after OneLine, which would turn it into a visible \n.
    const std::string line = std::string(kMessagePrefix) + OneLine(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace qm
