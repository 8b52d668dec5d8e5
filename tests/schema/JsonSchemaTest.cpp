// The tests' schema check: it finds each kind of departure, passes what conforms, and refuses a
// schema that uses a keyword it does not know rather than ignoring it.

#include "support/JsonSchema.h"

#include <gtest/gtest.h>

namespace qm::test {
namespace {

// Each property exercises its own keywords, and only "n" is required, so a case can break one rule
// at a time. Equal minItems and maxItems fix the list at exactly two strings.
const nlohmann::json kSchema = nlohmann::json::parse(R"({
  "type": "object",
  "properties": {
    "n": {"type": "integer", "minimum": 0, "maximum": 10},
    "x": {"type": ["number", "null"]},
    "kind": {"enum": ["a", "b"]},
    "list": {"type": "array", "items": {"type": "string"}, "minItems": 2, "maxItems": 2},
    "pick": {"oneOf": [{"const": 1}, {"type": "string"}]},
    "ref": {"$ref": "#/$defs/flag"}
  },
  "required": ["n"],
  "additionalProperties": false,
  "$defs": {"flag": {"type": "boolean"}}
})");

TEST(JsonSchema, FindsEachDepartureAndPassesWhatConforms) {
    struct Case {
        const char* value;
        const char* departure;  // empty: conforms
    };
    // A whole number written as 3.0 passes as an integer, while 2.5 does not. Paths start at "$"
    // and count array items from 0, so "$.list[1]" is the second item.
    const Case cases[] = {
        {R"({"n":3,"x":null,"kind":"a","list":["p","q"],"pick":1,"ref":true})", ""},
        {R"({"n":3.0,"x":2.5,"pick":"s"})", ""},
        {R"({"x":1})", "lacks the key \"n\""},
        {R"({"n":3,"extra":1})", "$.extra: is a key the schema does not define"},
        {R"({"n":"3"})", "$.n: is \"3\", not of type"},
        {R"({"n":2.5})", "not of type \"integer\""},
        {R"({"n":11})", "above the maximum"},
        {R"({"n":-1})", "below the minimum"},
        {R"({"n":1,"kind":"c"})", "is not one of"},
        {R"({"n":1,"list":["p"]})", "fewer than 2"},
        {R"({"n":1,"list":["p",2]})", "$.list[1]: is 2, not of type"},
        {R"({"n":1,"pick":2})", "matches no branch of oneOf"},
        {R"({"n":1,"ref":1})", "$.ref: is 1, not of type"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> found = SchemaViolations(kSchema, nlohmann::json::parse(c.value));
        if (std::string(c.departure).empty()) {
            EXPECT_TRUE(found.empty()) << c.value << ": " << (found.empty() ? "" : found.front());
        } else {
            // Exactly one message for each bad value: "3" as a string is reported for its type
            // alone, with no second complaint from minimum or maximum. It also guards front()
            // below, which needs an entry.
            ASSERT_EQ(found.size(), 1U) << c.value;
            // The expected text is only a part of the message, so wording around it may change.
            EXPECT_NE(found.front().find(c.departure), std::string::npos) << c.value << ": " << found.front();
        }
    }
}

TEST(JsonSchema, RefusesAKeywordItDoesNotKnow) {
    const nlohmann::json schema = nlohmann::json::parse(R"({"type":"string","pattern":"^a"})");
    // The value is a string, so a check that skipped "pattern" would find no departure and let "b"
    // pass. The exception keeps a gap in the checker apart from a fault in the value.
    EXPECT_THROW(SchemaViolations(schema, "b"), std::logic_error);
}

TEST(JsonSchema, TheFacesSchemaFilesReadAndUseOnlyKnownKeywords) {
    for (const char* name : {"readings-line", "check-path", "plan-step"}) {
        // An empty object departs (required keys) without meeting an unknown keyword.
        EXPECT_FALSE(SchemaViolations(FaceSchema(name), nlohmann::json::object()).empty()) << name;
    }
}

}  // namespace
}  // namespace qm::test
