// The program's reader of JSON from outside (plans, request bodies): what it refuses as a text,
// and how a reader of an object's fields names the field and the rule in every refusal.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/StrictJson.h"

namespace qm {
namespace {

// The refusal's field and problem; empty strings when the reading passed.
template <typename Read>
std::pair<std::string, std::string> Refusal(Read read) {
    try {
        read();
    } catch (const JsonFieldError& e) {
        EXPECT_EQ(e.what(), e.field().empty() ? e.problem() : e.field() + ": " + e.problem());
        return {e.field(), e.problem()};
    }
    return {};
}

TEST(StrictJsonFields, TheTextIsOneStrictValue) {
    struct Case {
        std::string text;
        std::string field;    // of the refusal
        std::string problem;  // its start
    };
    // The top value and kMaxJsonDepth levels inside it are read; one level more is refused.
    const std::string deepEnough = std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']');
    const std::string deep = "[" + deepEnough + "]";
    for (const Case& c :
         {Case{R"({"a":1,"a":2})", "a", "given twice"}, Case{R"({"o":{"b":1,"b":2}})", "b", "given twice"},
          Case{R"({"x":NaN})", "", "not JSON: "}, Case{R"({"x":1} 2)", "", "not JSON: "},
          Case{"\"\xff\"", "", "not JSON: "}, Case{"", "", "not JSON: "},
          Case{deep, "", "nested more than 16 deep"}}) {
        SCOPED_TRACE(c.text);
        const auto [field, problem] = Refusal([&] { ParseStrictJson(c.text); });
        EXPECT_EQ(field, c.field);
        EXPECT_EQ(problem.substr(0, c.problem.size()), c.problem);
    }
    EXPECT_NO_THROW(ParseStrictJson(deepEnough));
    // The same key in objects side by side or nested is no repetition.
    EXPECT_NO_THROW(ParseStrictJson(R"({"l":{"db":1},"r":{"db":2},"db":[{"db":3}]})"));
}

TEST(StrictJsonFields, EachGetterNamesTheFieldsPathAndItsRule) {
    const nlohmann::json value = ParseStrictJson(
        R"({"steps":[{"level":-80,"count":2.5,"on":1,"name":7,"kind":"sine","o":[],"a":{}}]})");
    const nlohmann::json& step = value["steps"][0];
    const std::string path = ElementPath("steps", 0);
    EXPECT_EQ(path, "steps[0]");
    struct Case {
        const char* what;
        std::function<void(JsonObjectReader&)> read;
        std::string field;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {"a number out of range", [](JsonObjectReader& r) { r.Number("level", -70.0, 0.0); },
         "steps[0].level", "must lie from -70 to 0"},
        {"a fraction for a whole number", [](JsonObjectReader& r) { r.Integer("count", 1, 8); },
         "steps[0].count", "must be a whole number from 1 to 8"},
        {"a number for a truth value", [](JsonObjectReader& r) { r.Bool("on"); }, "steps[0].on",
         "must be true or false"},
        {"a number for a text", [](JsonObjectReader& r) { r.String("name"); }, "steps[0].name",
         "must be a string"},
        {"a text outside the choices",
         [](JsonObjectReader& r) {
             r.Choice("kind", {"square", "triangle"});
         },
         "steps[0].kind", R"(must be one of "square", "triangle")"},
        {"an array for an object", [](JsonObjectReader& r) { r.Object("o"); }, "steps[0].o",
         "must be an object"},
        {"an object for an array", [](JsonObjectReader& r) { r.Array("a"); }, "steps[0].a",
         "must be an array"},
        {"a field nobody read", [](JsonObjectReader& r) { r.Finish(); }, "steps[0].a", "is not a field here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JsonObjectReader reader(step, path);
        const auto [field, problem] = Refusal([&] { c.read(reader); });
        EXPECT_EQ(field, c.field);
        EXPECT_EQ(problem, c.problem);
    }
    // Read right, every field counts as read and nothing is refused.
    JsonObjectReader reader(step, path);
    EXPECT_EQ(reader.Number("level", -100.0, 0.0), -80.0);
    EXPECT_EQ(reader.Number("count", 0.0, 3.0), 2.5);
    EXPECT_EQ(reader.Integer("absent", 0, 1), std::nullopt);
    EXPECT_TRUE(reader.Has("on"));
    EXPECT_NE(reader.Any("name"), nullptr);
    EXPECT_EQ(reader.Choice("kind", {"sine", "square"}), "sine");
    EXPECT_NE(reader.Array("o"), nullptr);
    EXPECT_NE(reader.Object("a"), nullptr);
    EXPECT_NO_THROW(reader.Finish());
    EXPECT_EQ(reader.FieldPath("level"), "steps[0].level");
    // Not an object at all, named by its path; the top's path is empty.
    EXPECT_EQ(Refusal([&] { JsonObjectReader(value["steps"], "steps"); }),
              std::make_pair(std::string("steps"), std::string("must be an object")));
    EXPECT_EQ(JsonObjectReader(value, "").FieldPath("steps"), "steps");
}

}  // namespace
}  // namespace qm
