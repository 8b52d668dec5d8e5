/*
 * Converts names between UTF-16 and 8-bit text and changes letter case without using the locale.
 * The decoder and encoder accept any input: malformed pieces are replaced by a substitute and
 * conversion goes on. Decoding and encoding valid text gives the same bytes back as long as the
 * byte limit is not reached, whereas the low-byte conversion loses information.
 */
#include "endpointlib/NameText.h"

namespace tarvi {

std::string NarrowName(std::u16string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char16_t unit : name) {
        out.push_back(static_cast<char>(static_cast<unsigned char>(unit & 0xFFu)));
    }
    return out;
}

namespace {

// Length of the valid UTF-8 sequence at `text[i]` and its code point, or 0 when invalid.
std::size_t DecodeOne(std::string_view text, std::size_t i, char32_t& cp) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    std::size_t length = 0;
    // Smallest code point that needs this length; anything below it is an overlong form. C0 80
    // would decode to 0, which is under 0x80, and is refused.
    char32_t minimum = 0;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        length = 2;
        cp = b0 & 0x1F;
        minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3;
        cp = b0 & 0x0F;
        minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4;
        cp = b0 & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which reads the following bytes without a check of its own.
    if (i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 through 0x82 to 0x20AC.
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return length;
}

}  // namespace

std::u16string DecodeNarrow(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        std::size_t length = DecodeOne(text, i, cp);
        if (length == 0) {
            // Only this one byte is consumed, and decoding resumes at the next. A lone E9 becomes
            // U+00E9, and the loop always moves forward.
            cp = static_cast<unsigned char>(text[i]);
            length = 1;
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, which splits into 0xD83D and 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += length;
    }
    return out;
}

std::string EncodeNarrow(std::u16string_view text, std::size_t maxBytes) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = text[i];
        std::size_t units = 1;
        // The bounds test comes first, so a high surrogate at the very end falls through to the
        // replacement below.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            units = 2;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;  // a lone surrogate has no UTF-8 form
        }
        char bytes[4];
        std::size_t n = 0;
        if (cp < 0x80) {
            bytes[n++] = static_cast<char>(cp);
        } else if (cp < 0x800) {
            bytes[n++] = static_cast<char>(0xC0 | (cp >> 6));
            bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            bytes[n++] = static_cast<char>(0xE0 | (cp >> 12));
            bytes[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            bytes[n++] = static_cast<char>(0xF0 | (cp >> 18));
            bytes[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            bytes[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        }
        // Stops at the first character that does not fit, even if a later, shorter one would. With
        // a limit of 3, "a€b" gives just "a".
        if (out.size() + n > maxBytes) {
            break;
        }
        out.append(bytes, n);
        i += units;
    }
    return out;
}

std::u16string LowerCase(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& unit : out) {
        // 0xD7 is the multiplication sign, which sits among the capitals but has no lower case.
        // 0xDF is a small letter already and lies outside the range.
        if ((unit >= u'A' && unit <= u'Z') || (unit >= 0xC0 && unit <= 0xDE && unit != 0xD7)) {
            unit = static_cast<char16_t>(unit + 0x20);
        }
    }
    return out;
}

void UpperCaseInPlace(std::string& text) {
    for (char& c : text) {
        // Bytes from 0x80 up never match, so multi-byte UTF-8 characters stay intact.
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 0x20);
        }
    }
}

}  // namespace tarvi
