#pragma once
// JSON read from outside the program (a test plan, a request body), strictly: one value, no key
// twice in an object, nesting at most kMaxJsonDepth deep, valid UTF-8; and a reader of one
// object's fields that names the field (as "steps[1].limits[0].max") in every error. Plain C++.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qm {

inline constexpr int kMaxJsonDepth = 16;

// What is wrong, with the field it is in ("" for the text as a whole).
class JsonFieldError : public std::invalid_argument {
  public:
    JsonFieldError(std::string field, const std::string& problem);
    const std::string& field() const { return field_; }
    const std::string& problem() const { return problem_; }

  private:
    std::string field_;
    std::string problem_;
};

// Throws JsonFieldError with the field "" when `text` is not one strict JSON value.
nlohmann::json ParseStrictJson(std::string_view text);

// The fields of one JSON object. Each getter gives nothing for a field left out and throws
// JsonFieldError for a field of the wrong type or range; Finish() throws for a field that no
// getter asked for.
class JsonObjectReader {
  public:
    // Throws JsonFieldError when `value` is not an object; `path` names it ("" for the top).
    JsonObjectReader(const nlohmann::json& value, std::string path);

    std::optional<double> Number(const std::string& key, double min, double max);
    std::optional<std::int64_t> Integer(const std::string& key, std::int64_t min, std::int64_t max);
    std::optional<bool> Bool(const std::string& key);
    std::optional<std::string> String(const std::string& key);
    // A string that is one of `choices`.
    std::optional<std::string> Choice(const std::string& key,
                                      std::initializer_list<std::string_view> choices);
    const nlohmann::json* Object(const std::string& key);
    const nlohmann::json* Array(const std::string& key);
    // The field of any type; null when it is left out.
    const nlohmann::json* Any(const std::string& key);
    // Whether the field is there, counting it as read.
    bool Has(const std::string& key);

    // The path of a field of this object, for nested readers and messages.
    std::string FieldPath(const std::string& key) const;
    void Finish() const;

  private:
    const nlohmann::json* Field(const std::string& key);

    const nlohmann::json& value_;
    std::string path_;
    std::set<std::string> read_;
};

// "path[index]".
std::string ElementPath(const std::string& path, std::size_t index);

}  // namespace qm
