#pragma once
// The program's JSON output (the readings lines, the sound-path findings): every reader takes
// it as it stands. Strings are valid UTF-8 with quotes, backslashes and every control character
// escaped; numbers have the same digits in every locale (never a decimal comma), null where a
// value is not finite; an object never holds a key twice (adding one again throws
// std::logic_error, a fault of the caller that every test of the face meets).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// A JSON string of `text`; bytes that are not UTF-8 become U+FFFD.
void AppendJsonString(std::string& out, std::string_view text);
// `value` with exactly `decimals` decimals ("%.*f" in the C locale), no sign on a value that
// rounds to zero; null when it is not finite.
void AppendJsonFixed(std::string& out, double value, int decimals);
// `value` to `digits` significant digits, in plain or exponent form ("%.*g" in the C locale);
// null when it is not finite.
void AppendJsonSignificant(std::string& out, double value, int digits);

class JsonObject;

class JsonArray {
  public:
    JsonArray& String(std::string_view text);
    JsonArray& Fixed(double value, int decimals);
    JsonArray& Significant(double value, int digits);
    JsonArray& Object(const JsonObject& object);

    std::string Text() const { return "[" + body_ + "]"; }

  private:
    void Separate();

    std::string body_;
};

class JsonObject {
  public:
    JsonObject& Bool(std::string_view key, bool value);
    JsonObject& Integer(std::string_view key, std::int64_t value);
    JsonObject& Fixed(std::string_view key, double value, int decimals);
    JsonObject& Significant(std::string_view key, double value, int digits);
    JsonObject& String(std::string_view key, std::string_view text);
    JsonObject& Null(std::string_view key);
    JsonObject& Object(std::string_view key, const JsonObject& object);
    JsonObject& Array(std::string_view key, const JsonArray& array);

    bool Has(std::string_view key) const;
    std::string Text() const { return "{" + body_ + "}"; }

  private:
    // Writes `"key":`; throws std::logic_error when the object has the key already.
    void Key(std::string_view key);

    std::string body_;
    std::vector<std::string> keys_;
};

}  // namespace qm
