/*
 * Parses JSON text with nlohmann's parser while a callback watches for repeated keys, then passes
 * the value to the reading invariants. The schema check runs on top of that parse, so text that
 * fails to parse or repeats a key never reaches it. A separate probe tells whether the
 * decimal-comma locale can be created.
 */
#include "support/StrictJson.h"

#include "support/JsonSchema.h"
#include "support/ReadingInvariants.h"

#include <locale.h>

#include <clocale>
#include <set>
#include <string>
#include <vector>

namespace qm::test {

nlohmann::json ParseStrictJson(std::string_view text) {
    // The keys of each open object, innermost last: the parser reports every key as it reads
    // it, before the value, so a repeated one is seen even where the value would replace it.
    std::vector<std::set<std::string>> keys;
    std::string repeated;
    const nlohmann::json::parser_callback_t check = [&](int, nlohmann::json::parse_event_t event,
                                                        nlohmann::json& parsed) {
        switch (event) {
            case nlohmann::json::parse_event_t::object_start:
                keys.emplace_back();
                break;
            case nlohmann::json::parse_event_t::key:
                // Each object has its own set, so {"a":{"a":1}} passes while {"a":1,"a":2} records
                // "a"; only the first repeat is kept for the message.
                if (!keys.back().insert(parsed.get<std::string>()).second && repeated.empty()) {
                    repeated = parsed.get<std::string>();
                }
                break;
            case nlohmann::json::parse_event_t::object_end:
                keys.pop_back();
                break;
            default:
                break;
        }
        // True keeps the parsed element; false would drop it from the result.
        return true;
    };
    nlohmann::json value;
    try {
        // The flags make syntax errors throw and comments count as errors.
        value = nlohmann::json::parse(text.begin(), text.end(), check, true, false);
    } catch (const nlohmann::json::parse_error& e) {
        throw StrictJsonError(std::string("not JSON: ") + e.what() + " in: " + std::string(text));
    }
    if (!repeated.empty()) {
        throw StrictJsonError("the key \"" + repeated +
                              "\" appears twice in an object in: " + std::string(text));
    }
    ExpectReadingInvariantsIn(value);
    return value;
}

nlohmann::json ParseFaceJson(std::string_view text, std::string_view schema) {
    nlohmann::json value = ParseStrictJson(text);
    CheckAgainstSchema(schema, value);
    return value;
}

bool HasDecimalCommaLocale() {
    // Builds a separate locale object, leaving the process's current locale unchanged; it must be
    // freed once found.
    locale_t locale = newlocale(LC_ALL_MASK, kDecimalCommaLocale, static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) {
        return false;
    }
    freelocale(locale);
    return true;
}

}  // namespace qm::test
