#pragma once
// The tests' check of the program's JSON output against the schema files installed with it
// (data/schema/). It knows the keywords those files use (type, properties, required,
// additionalProperties, items, minItems, maxItems, enum, const, minimum, maximum, oneOf,
// anyOf, $ref into $defs, and the annotations) and refuses a schema with any other keyword, so
// that a schema can never pass a value by using a keyword this check ignores. The schema files
// themselves are checked against the JSON Schema 2020-12 meta-schema, and the program's output
// against them, by a real validator in tests/schema.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace qm::test {

// The schema file data/schema/<name>.schema.json, read once and kept.
const nlohmann::json& FaceSchema(std::string_view name);

// Every way `value` departs from `schema` (empty when it conforms), each as "path: what".
std::vector<std::string> SchemaViolations(const nlohmann::json& schema, const nlohmann::json& value);

// Throws std::runtime_error listing the departures when `value` does not conform to the named
// schema.
void CheckAgainstSchema(std::string_view name, const nlohmann::json& value);

}  // namespace qm::test
