/*
 * Walks a JSON value and a schema together and collects, as text, the places where the value
 * departs. SchemaViolations starts a Checker at the path "$"; Check then applies the keywords and
 * calls itself for members, items and $ref targets, lengthening the path on the way down.
 * Departures are gathered and the walk goes on, whereas a keyword, type name or reference it
 * cannot interpret throws std::logic_error. CheckAgainstSchema takes its schema from FaceSchema, a
 * cache behind a mutex, and turns a non-empty list into one exception.
 */
#include "support/JsonSchema.h"

#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>

namespace qm::test {
namespace {

// Annotations such as title and default are let through without effect on the result. A keyword
// added here also needs code that enforces it, or schemas using it would pass values unchecked.
const std::set<std::string>& KnownKeywords() {
    static const std::set<std::string> known = {"$schema",     "$id",
                                                "$comment",    "$defs",
                                                "$ref",        "title",
                                                "description", "examples",
                                                "default",     "type",
                                                "properties",  "required",
                                                "items",       "minItems",
                                                "maxItems",    "enum",
                                                "const",       "minimum",
                                                "maximum",     "oneOf",
                                                "anyOf",       "additionalProperties"};
    return known;
}

// A type name outside these seven throws rather than returning false, so a misspelt schema does
// not look like a fault of the value.
bool HasType(const nlohmann::json& value, const std::string& type) {
    if (type == "null") {
        return value.is_null();
    }
    if (type == "boolean") {
        return value.is_boolean();
    }
    if (type == "integer") {
        // A float without a fractional part counts as an integer: 3.0 equals its floor and passes,
        // 2.5 does not.
        return value.is_number_integer() ||
               (value.is_number_float() && std::floor(value.get<double>()) == value.get<double>());
    }
    if (type == "number") {
        return value.is_number();
    }
    if (type == "string") {
        return value.is_string();
    }
    if (type == "array") {
        return value.is_array();
    }
    if (type == "object") {
        return value.is_object();
    }
    throw std::logic_error("unknown type in a schema: " + type);
}

// Gathers the departures of one walk. References are looked up in root_, the whole schema
// document, while the schema handed to Check may be any part of it.
class Checker {
  public:
    explicit Checker(const nlohmann::json& root) : root_(root) {}

    void Check(const nlohmann::json& schema, const nlohmann::json& value, const std::string& path) {
        // A bare true accepts everything and false rejects everything; this comes before the
        // keyword loop, which expects an object.
        if (schema.is_boolean()) {
            if (!schema.get<bool>()) {
                Fail(path, "no value is allowed here");
            }
            return;
        }
        for (const auto& [keyword, argument] : schema.items()) {
            if (KnownKeywords().count(keyword) == 0) {
                throw std::logic_error("a schema keyword this check does not know: " + keyword);
            }
        }
        // The target is checked in addition to the keywords beside $ref, so both must hold.
        if (const auto ref = schema.find("$ref"); ref != schema.end()) {
            Check(Resolve(ref->get<std::string>()), value, path);
        }
        CheckType(schema, value, path);
        CheckValues(schema, value, path);
        if (value.is_object()) {
            CheckObject(schema, value, path);
        }
        if (value.is_array()) {
            CheckArray(schema, value, path);
        }
        CheckCombinations(schema, value, path);
    }

    std::vector<std::string> violations;

  private:
    // Follows only the form #/$defs/name. The contains tests must come first, since operator[] on
    // a const json has undefined behaviour for a missing key.
    const nlohmann::json& Resolve(const std::string& ref) const {
        const std::string prefix = "#/$defs/";
        if (ref.rfind(prefix, 0) != 0 || !root_.contains("$defs") ||
            !root_["$defs"].contains(ref.substr(prefix.size()))) {
            throw std::logic_error("a $ref this check cannot follow: " + ref);
        }
        return root_["$defs"][ref.substr(prefix.size())];
    }

    void Fail(const std::string& path, const std::string& what) { violations.push_back(path + ": " + what); }

    // The keyword is one name or a list of names, where a single match is enough: null passes
    // ["number", "null"].
    void CheckType(const nlohmann::json& schema, const nlohmann::json& value, const std::string& path) {
        const auto type = schema.find("type");
        if (type == schema.end()) {
            return;
        }
        bool any = false;
        if (type->is_string()) {
            any = HasType(value, type->get<std::string>());
        } else {
            for (const auto& t : *type) {
                any = any || HasType(value, t.get<std::string>());
            }
        }
        if (!any) {
            Fail(path, "is " + value.dump() + ", not of type " + type->dump());
        }
    }

    // enum and const apply to a value of any type, and json equality compares numbers by value, so
    // 1 matches 1.0.
    void CheckValues(const nlohmann::json& schema, const nlohmann::json& value, const std::string& path) {
        if (const auto e = schema.find("enum"); e != schema.end()) {
            bool found = false;
            for (const auto& allowed : *e) {
                found = found || allowed == value;
            }
            if (!found) {
                Fail(path, value.dump() + " is not one of " + e->dump());
            }
        }
        if (const auto c = schema.find("const"); c != schema.end() && *c != value) {
            Fail(path, value.dump() + " is not " + c->dump());
        }
        // The limits concern numbers only: a string passes a schema that holds just a minimum.
        // Both limits are inclusive.
        if (!value.is_number()) {
            return;
        }
        if (const auto m = schema.find("minimum");
            m != schema.end() && value.get<double>() < m->get<double>()) {
            Fail(path, value.dump() + " is below the minimum " + m->dump());
        }
        if (const auto m = schema.find("maximum");
            m != schema.end() && value.get<double>() > m->get<double>()) {
            Fail(path, value.dump() + " is above the maximum " + m->dump());
        }
    }

    void CheckObject(const nlohmann::json& schema, const nlohmann::json& value, const std::string& path) {
        if (const auto required = schema.find("required"); required != schema.end()) {
            for (const auto& key : *required) {
                if (!value.contains(key.get<std::string>())) {
                    Fail(path, "lacks the key \"" + key.get<std::string>() + "\"");
                }
            }
        }
        const auto properties = schema.find("properties");
        const auto additional = schema.find("additionalProperties");
        for (const auto& [key, member] : value.items()) {
            const std::string at = path + "." + key;
            // additionalProperties concerns only keys that properties does not name; with neither
            // present, a key is accepted unexamined.
            if (properties != schema.end() && properties->contains(key)) {
                Check((*properties)[key], member, at);
            } else if (additional != schema.end()) {
                // A plain false gets a message of its own here instead of the general one from
                // Check; true or a schema object goes through Check.
                if (additional->is_boolean() && !additional->get<bool>()) {
                    Fail(at, "is a key the schema does not define");
                } else {
                    Check(*additional, member, at);
                }
            }
        }
    }

    void CheckArray(const nlohmann::json& schema, const nlohmann::json& value, const std::string& path) {
        const auto size = static_cast<double>(value.size());
        if (const auto m = schema.find("minItems"); m != schema.end() && size < m->get<double>()) {
            Fail(path, "has " + std::to_string(value.size()) + " items, fewer than " + m->dump());
        }
        if (const auto m = schema.find("maxItems"); m != schema.end() && size > m->get<double>()) {
            Fail(path, "has " + std::to_string(value.size()) + " items, more than " + m->dump());
        }
        if (const auto items = schema.find("items"); items != schema.end()) {
            for (std::size_t i = 0; i < value.size(); ++i) {
                Check(*items, value[i], path + "[" + std::to_string(i) + "]");
            }
        }
    }

    // oneOf: exactly one branch holds; anyOf: at least one. A branch's own departures are
    // reported only when none holds.
    void CheckCombinations(const nlohmann::json& schema, const nlohmann::json& value,
                           const std::string& path) {
        for (const char* keyword : {"oneOf", "anyOf"}) {
            const auto branches = schema.find(keyword);
            if (branches == schema.end()) {
                continue;
            }
            int holding = 0;
            std::vector<std::string> reasons;
            for (const auto& branch : *branches) {
                // Each branch gets its own Checker, so its departures stay out of this one's list
                // until the outcome is known. Passing root_ keeps $ref working inside the branch.
                Checker inner(root_);
                inner.Check(branch, value, path);
                holding += inner.violations.empty() ? 1 : 0;
                reasons.insert(reasons.end(), inner.violations.begin(), inner.violations.end());
            }
            const bool one = std::string(keyword) == "oneOf";
            // With no holding branch both keywords fail, and the joined reasons show why; with
            // two, anyOf passes and oneOf fails.
            if (holding == 0) {
                std::string joined;
                for (const auto& r : reasons) {
                    joined += (joined.empty() ? "" : "; ") + r;
                }
                Fail(path, std::string("matches no branch of ") + keyword + " (" + joined + ")");
            } else if (one && holding > 1) {
                Fail(path, "matches more than one branch of oneOf");
            }
        }
    }

    // Held by reference, so the schema must outlive the Checker.
    const nlohmann::json& root_;
};

}  // namespace

// The returned reference stays valid as further schemas are added, because map nodes do not move
// on insertion and nothing is erased.
const nlohmann::json& FaceSchema(std::string_view name) {
    static std::mutex mutex;
    static std::map<std::string, nlohmann::json, std::less<>> schemas;
    // Held through the read and the parse, so concurrent calls for one name load the file once.
    const std::lock_guard<std::mutex> lock(mutex);
    if (const auto found = schemas.find(name); found != schemas.end()) {
        return found->second;
    }
    const std::string path = std::string(QM_SCHEMA_DIR) + "/" + std::string(name) + ".schema.json";
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("no schema file " + path);
    }
    std::stringstream text;
    text << in.rdbuf();
    // A parse error throws before anything is stored, so a later call reads the file again.
    return schemas.emplace(std::string(name), nlohmann::json::parse(text.str())).first->second;
}

// The schema serves as its own root, so references resolve in its $defs.
std::vector<std::string> SchemaViolations(const nlohmann::json& schema, const nlohmann::json& value) {
    Checker checker(schema);
    checker.Check(schema, value, "$");
    return checker.violations;
}

void CheckAgainstSchema(std::string_view name, const nlohmann::json& value) {
    const std::vector<std::string> violations = SchemaViolations(FaceSchema(name), value);
    if (violations.empty()) {
        return;
    }
    std::string text = "does not conform to " + std::string(name) + ".schema.json:";
    for (const std::string& v : violations) {
        text += "\n  " + v;
    }
    throw std::runtime_error(text + "\n in: " + value.dump());
}

}  // namespace qm::test
