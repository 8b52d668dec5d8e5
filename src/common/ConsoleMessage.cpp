/*
 * Turns a text into one escaped line and writes it to standard error behind a fixed prefix.
 */
#include "common/ConsoleMessage.h"

#include <cstdio>

namespace qm {

std::string OneLine(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string line;
    line.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Compared as unsigned, UTF-8 bytes from 0x80 up pass; as negative chars they would be
        // escaped.
        if (byte >= 0x20 && byte != 0x7F) {
            line += c;
        } else if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else if (c == '\t') {
            line += "\\t";
        } else {
            line += "\\x";
            // High half first: byte 0x1B ends in "1b".
            line += kHex[byte >> 4];
            line += kHex[byte & 0xF];
        }
    }
    return line;
}

void PrintMessage(std::string_view text) {
    const std::string line = "QuillonMeter: " + OneLine(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace qm
