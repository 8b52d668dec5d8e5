/*
 * Turns outside text into a checked JSON document, then lets callers read it one object at a time.
 * ParseStrictJson yields the document, and a JsonObjectReader borrows one object of it. The
 * getters look fields up through Field, which records the asked key in read_; Finish compares the
 * object's keys with that record, so it has to come after the last getter. Failures leave as
 * JsonFieldError, with the path built up by FieldPath and ElementPath.
 */
#include "common/StrictJson.h"

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace qm {

// The base class is initialized first, so `field` is still whole when the message is joined; only
// afterwards is it moved into field_.
JsonFieldError::JsonFieldError(std::string field, const std::string& problem)
    : std::invalid_argument(field.empty() ? problem : field + ": " + problem),
      field_(std::move(field)),
      problem_(problem) {}

nlohmann::json ParseStrictJson(std::string_view text) {
    using nlohmann::json;
    // The keys seen in each object still open.
    std::vector<std::set<std::string>> open;
    // Duplicates have to be caught during the parse, because the finished object keeps one value
    // per key.
    const json::parser_callback_t check = [&open](int depth, json::parse_event_t event, json& parsed) {
        if (depth > kMaxJsonDepth) {
            throw JsonFieldError("", "nested more than " + std::to_string(kMaxJsonDepth) + " deep");
        }
        switch (event) {
            case json::parse_event_t::object_start:
                open.emplace_back();
                break;
            case json::parse_event_t::object_end:
                open.pop_back();
                break;
            case json::parse_event_t::key: {
                const std::string& key = parsed.get_ref<const std::string&>();
                // Only the innermost open object's set is consulted: {"a":{"a":1}} passes,
                // {"a":1,"a":2} throws.
                if (!open.back().insert(key).second) {
                    throw JsonFieldError(key, "given twice");
                }
                break;
            }
            default:
                break;
        }
        // Returning false would make the parser drop the element from the result.
        return true;
    };
    try {
        // A JsonFieldError thrown by the callback is no json::exception, so it passes both
        // handlers below unchanged.
        return json::parse(text.begin(), text.end(), check);
    } catch (const json::parse_error& e) {
        // "[json.exception.parse_error.101] parse error at line 1, column 2: ...": the part after
        // the library's own prefix.
        std::string what = e.what();
        if (const std::size_t at = what.find("] "); at != std::string::npos) {
            what.erase(0, at + 2);
        }
        throw JsonFieldError("", "not JSON: " + what);
    } catch (const json::exception& e) {
        throw JsonFieldError("", std::string("not JSON: ") + e.what());
    }
}

// With FieldPath this makes nested names: "steps" and index 1 give "steps[1]", and a reader with
// that path names its field "steps[1].max".
std::string ElementPath(const std::string& path, std::size_t index) {
    return path + "[" + std::to_string(index) + "]";
}

// Only a reference to `value` is kept, so the document must outlive the reader. The check uses
// path_ because `path` has been moved from.
JsonObjectReader::JsonObjectReader(const nlohmann::json& value, std::string path)
    : value_(value), path_(std::move(path)) {
    if (!value_.is_object()) {
        throw JsonFieldError(path_, "must be an object");
    }
}

std::string JsonObjectReader::FieldPath(const std::string& key) const {
    return path_.empty() ? key : path_ + "." + key;
}

const nlohmann::json* JsonObjectReader::Field(const std::string& key) {
    // Recorded before the lookup, so asking for an optional field is enough for Finish to accept
    // it. An explicit null counts as present and fails the typed getters.
    read_.insert(key);
    const auto found = value_.find(key);
    return found == value_.end() ? nullptr : &*found;
}

bool JsonObjectReader::Has(const std::string& key) {
    return Field(key) != nullptr;
}

const nlohmann::json* JsonObjectReader::Any(const std::string& key) {
    return Field(key);
}

std::optional<double> JsonObjectReader::Number(const std::string& key, double min, double max) {
    const nlohmann::json* field = Field(key);
    if (field == nullptr) {
        return std::nullopt;
    }
    if (!field->is_number()) {
        throw JsonFieldError(FieldPath(key), "must be a number");
    }
    const double value = field->get<double>();
    if (!std::isfinite(value) || value < min || value > max) {
        // Ample room: %g writes at most 13 characters for a double, such as -1.23457e+308.
        char range[96];
        std::snprintf(range, sizeof range, "must lie from %g to %g", min, max);
        throw JsonFieldError(FieldPath(key), range);
    }
    return value;
}

std::optional<std::int64_t> JsonObjectReader::Integer(const std::string& key, std::int64_t min,
                                                      std::int64_t max) {
    const nlohmann::json* field = Field(key);
    if (field == nullptr) {
        return std::nullopt;
    }
    const std::string range =
        "must be a whole number from " + std::to_string(min) + " to " + std::to_string(max);
    if (!field->is_number()) {
        throw JsonFieldError(FieldPath(key), range);
    }
    // Read as a double so that the value decides, not the spelling: 3.0 and 3e2 are taken as 3 and
    // 300, while 2.5 is refused.
    const double value = field->get<double>();
    if (!std::isfinite(value) || value != std::floor(value) || value < static_cast<double>(min) ||
        value > static_cast<double>(max)) {
        throw JsonFieldError(FieldPath(key), range);
    }
    return static_cast<std::int64_t>(value);
}

std::optional<bool> JsonObjectReader::Bool(const std::string& key) {
    const nlohmann::json* field = Field(key);
    if (field == nullptr) {
        return std::nullopt;
    }
    if (!field->is_boolean()) {
        throw JsonFieldError(FieldPath(key), "must be true or false");
    }
    return field->get<bool>();
}

std::optional<std::string> JsonObjectReader::String(const std::string& key) {
    const nlohmann::json* field = Field(key);
    if (field == nullptr) {
        return std::nullopt;
    }
    if (!field->is_string()) {
        throw JsonFieldError(FieldPath(key), "must be a string");
    }
    return field->get<std::string>();
}

std::optional<std::string> JsonObjectReader::Choice(const std::string& key,
                                                    std::initializer_list<std::string_view> choices) {
    std::optional<std::string> value = String(key);
    if (!value) {
        return value;
    }
    // Collected while comparing, so the list is complete exactly when no choice matched and the
    // error needs it.
    std::string list;
    for (const std::string_view choice : choices) {
        if (*value == choice) {
            return value;
        }
        list += (list.empty() ? "\"" : ", \"") + std::string(choice) + "\"";
    }
    throw JsonFieldError(FieldPath(key), "must be one of " + list);
}

// The pointer leads into the borrowed document; a nested reader built on it needs its own Finish,
// since this one checks a single level.
const nlohmann::json* JsonObjectReader::Object(const std::string& key) {
    const nlohmann::json* field = Field(key);
    if (field != nullptr && !field->is_object()) {
        throw JsonFieldError(FieldPath(key), "must be an object");
    }
    return field;
}

const nlohmann::json* JsonObjectReader::Array(const std::string& key) {
    const nlohmann::json* field = Field(key);
    if (field != nullptr && !field->is_array()) {
        throw JsonFieldError(FieldPath(key), "must be an array");
    }
    return field;
}

void JsonObjectReader::Finish() const {
    // Stops at the first key no getter asked for, so one unknown field is reported at a time.
    for (const auto& [key, value] : value_.items()) {
        if (!read_.contains(key)) {
            throw JsonFieldError(FieldPath(key), "is not a field here");
        }
    }
}

}  // namespace qm
