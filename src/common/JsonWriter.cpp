/*
 * Builds JSON text piece by piece in strings. The Append functions write single values; JsonArray
 * and JsonObject collect them in a body without the outer brackets, which Text() adds. Each array
 * method calls Separate before its value, and each object method calls Key, which writes the
 * comma, the key and the colon. Nested objects and arrays go in as finished text, so they have to
 * be filled before they are added.
 */
#include "common/JsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "common/ConsoleMessage.h"

namespace qm {

namespace {

// std::to_chars gives printf's digits of the C locale, whatever the process's locale is.
void AppendNumber(std::string& out, double value, std::chars_format format, int precision) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char text[400];  // the fixed form of the largest double has 309 digits
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value, format, precision);
    // When the text does not fit, to_chars reports an error and the empty view leads to null
    // below. The largest double with its sign and point leaves room for 89 decimals.
    std::string_view digits(text, ec == std::errc() ? static_cast<std::size_t>(end - text) : 0);
    if (digits.empty()) {
        out += "null";
        return;
    }
    // The exponent is cut off so that its digits do not count as digits of the value. With two
    // decimals, -0.004 is printed as "-0.00" and loses its sign; -0.01 keeps it.
    const std::string_view mantissa = digits.substr(0, digits.find_first_of("eE"));
    if (digits.starts_with('-') && mantissa.find_first_of("123456789") == std::string_view::npos) {
        digits.remove_prefix(1);  // a value that rounds to zero shows no sign
    }
    out += digits;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    while (!text.empty()) {
        // The text is not empty here, so 0 can only mean malformed bytes.
        const std::size_t length = Utf8CharLength(text, 0);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // One replacement for each bad byte: a three-byte character cut after its second byte
            // gives two.
            text.remove_prefix(1);
            continue;
        }
        if (length > 1) {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
            continue;
        }
        const char c = text.front();
        text.remove_prefix(1);
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            out += "\\u00";
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
}

void AppendJsonFixed(std::string& out, double value, int decimals) {
    AppendNumber(out, value, std::chars_format::fixed, decimals);
}

// The general form drops trailing zeros and changes to an exponent for large values: with 3
// digits, 0.5 stays 0.5 and 1234.5 becomes 1.23e+03.
void AppendJsonSignificant(std::string& out, double value, int digits) {
    AppendNumber(out, value, std::chars_format::general, digits);
}

void JsonArray::Separate() {
    // An empty body means no element yet. This holds because even an empty string adds its two
    // quotes and a value that is not finite adds null.
    if (!body_.empty()) {
        body_ += ',';
    }
}

JsonArray& JsonArray::String(std::string_view text) {
    Separate();
    AppendJsonString(body_, text);
    return *this;
}

JsonArray& JsonArray::Fixed(double value, int decimals) {
    Separate();
    AppendJsonFixed(body_, value, decimals);
    return *this;
}

JsonArray& JsonArray::Significant(double value, int digits) {
    Separate();
    AppendJsonSignificant(body_, value, digits);
    return *this;
}

JsonArray& JsonArray::Object(const JsonObject& object) {
    Separate();
    body_ += object.Text();
    return *this;
}

bool JsonObject::Has(std::string_view key) const {
    // Compares the keys as given, before escaping; a linear search through the keys so far.
    return std::find(keys_.begin(), keys_.end(), key) != keys_.end();
}

void JsonObject::Key(std::string_view key) {
    // Checked before anything is written, so the object is unchanged when this throws.
    if (Has(key)) {
        throw std::logic_error("the JSON key \"" + std::string(key) + "\" is written twice");
    }
    keys_.emplace_back(key);
    if (!body_.empty()) {
        body_ += ',';
    }
    AppendJsonString(body_, key);
    // The body now ends in a colon, so the caller has to append exactly one value next.
    body_ += ':';
}

JsonObject& JsonObject::Bool(std::string_view key, bool value) {
    Key(key);
    body_ += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::Integer(std::string_view key, std::int64_t value) {
    Key(key);
    // Written as an integer, not through double, so values beyond 2^53 keep all their digits.
    body_ += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::Fixed(std::string_view key, double value, int decimals) {
    Key(key);
    AppendJsonFixed(body_, value, decimals);
    return *this;
}

JsonObject& JsonObject::Significant(std::string_view key, double value, int digits) {
    Key(key);
    AppendJsonSignificant(body_, value, digits);
    return *this;
}

JsonObject& JsonObject::String(std::string_view key, std::string_view text) {
    Key(key);
    AppendJsonString(body_, text);
    return *this;
}

JsonObject& JsonObject::Null(std::string_view key) {
    Key(key);
    body_ += "null";
    return *this;
}

JsonObject& JsonObject::Object(std::string_view key, const JsonObject& object) {
    Key(key);
    body_ += object.Text();
    return *this;
}

JsonObject& JsonObject::Array(std::string_view key, const JsonArray& array) {
    Key(key);
    body_ += array.Text();
    return *this;
}

}  // namespace qm
