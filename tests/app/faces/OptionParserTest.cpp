// The one option reader of the faces, on a table of every kind of option: what it reads, and
// each refusal in its one wording.

#include "common/OptionParser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/faces/ConventionOptions.h"
#include "app/faces/StoreOptions.h"

namespace qm::app {
namespace {

constexpr std::string_view kColours[] = {"red", "green"};

constexpr OptionRow kOptions[] = {
    Flag("--quiet"),
    Flag("--loud"),
    {.name = "--path", .kind = ValueKind::kText, .needs = "the path of a file"},
    {.name = "--name", .kind = ValueKind::kText, .needs = "a name", .dashes = false},
    {.name = "--note", .kind = ValueKind::kText, .needs = "a note", .empty = true},
    {.name = "--seconds", .kind = ValueKind::kDecimal, .needs = "a length in seconds", .min = 0, .max = 60},
    {.name = "--volts",
     .kind = ValueKind::kDecimal,
     .needs = "a voltage above 0",
     .min = 0,
     .minExclusive = true,
     .empty = true},
    {.name = "--port", .kind = ValueKind::kWhole, .needs = "a port number", .min = 0, .max = 65535},
    {.name = "--colour", .kind = ValueKind::kChoice, .needs = "red or green", .choices = kColours},
    {.name = "--even",
     .kind = ValueKind::kText,
     .needs = "an even count",
     .accepts = [](std::string_view value) { return value.size() % 2 == 0; }},
    {.name = "--tone", .kind = ValueKind::kText, .needs = "a tone", .repeatable = true},
    kOsMajorOption,
};
constexpr OptionRule kRules[] = {
    {OptionRule::Kind::kExcludes, "--quiet", "--loud", {}},
    {OptionRule::Kind::kNeeds, "--volts", "--seconds", "a voltage is read over a time"},
};
constexpr OptionRule kElsewhere[] = {{OptionRule::Kind::kNeeds, "--pair", "--other-face", "pairs are fixed"}};

const OptionTable kTable{.face = "--test", .groups = {kOptions}, .rules = kRules, .elsewhere = kElsewhere};

std::optional<ParsedOptions> Parse(const std::vector<std::string_view>& args, std::string& error,
                                   const OptionTable& table = kTable) {
    error.clear();
    return ParseOptions(args, table, error);
}

// Every kind of value read as given, in every accepted form; repeated values kept in order.
TEST(OptionParser, ReadsEveryKindOfValue) {
    std::string error;
    const std::optional<ParsedOptions> parsed =
        Parse({"--quiet", "--path",  "--odd",  "--note", "",         "--seconds",  "-0",
               "--volts", "48000.0", "--port", "0",      "--colour", "green",      "--even",
               "ab",      "--tone",  "a",      "--tone", "b",        "--os-major", "6"},
              error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_TRUE(parsed->Has("--quiet"));
    EXPECT_FALSE(parsed->Has("--loud"));
    EXPECT_EQ(parsed->Value("--path"), "--odd");  // a path may start with dashes
    EXPECT_EQ(parsed->Optional("--note"), std::optional<std::string_view>(""));
    EXPECT_EQ(parsed->Number("--seconds"), 0.0);
    EXPECT_EQ(parsed->Number("--volts"), 48000.0);
    EXPECT_EQ(parsed->Number("--port"), 0.0);
    EXPECT_EQ(parsed->Value("--colour"), "green");
    EXPECT_EQ(parsed->Value("--even"), "ab");
    ASSERT_EQ(parsed->Values("--tone").size(), 2u);
    EXPECT_EQ(parsed->Values("--tone")[0], "a");
    EXPECT_EQ(parsed->Values("--tone")[1], "b");
    EXPECT_EQ(OsMajorOf(*parsed), 6);
    EXPECT_EQ(parsed->Optional("--name"), std::nullopt);
    EXPECT_EQ(parsed->Value("--name"), "");
    EXPECT_EQ(OsMajorOf(*Parse({}, error)), std::nullopt);
}

// Each fault in its one wording, whichever option it is of.
TEST(OptionParser, EveryRefusalInItsOneWording) {
    const struct {
        std::vector<std::string_view> args;
        const char* error;
    } cases[] = {
        // Unknown: an option the face does not take, or an argument that is no option.
        {{"--bogus"}, "unknown argument \"--bogus\" for --test"},
        {{"stray"}, "unknown argument \"stray\" for --test"},
        {{"-q"}, "unknown argument \"-q\" for --test"},
        // A value missing: at the end, empty, or an option where a value should be.
        {{"--path"}, "--path needs the path of a file"},
        {{"--path", ""}, "--path needs the path of a file"},
        {{"--name", "--quiet"}, "--name needs a name"},
        {{"--seconds"}, "--seconds needs a length in seconds"},
        // A value that is not a number in plain decimal form.
        {{"--seconds", "1e3"}, "--seconds needs a length in seconds, not '1e3'"},
        {{"--seconds", "+2"}, "--seconds needs a length in seconds, not '+2'"},
        {{"--seconds", ".5"}, "--seconds needs a length in seconds, not '.5'"},
        {{"--seconds", "5."}, "--seconds needs a length in seconds, not '5.'"},
        {{"--seconds", "nan"}, "--seconds needs a length in seconds, not 'nan'"},
        {{"--port", "80.0"}, "--port needs a port number, not '80.0'"},
        {{"--port", "0x50"}, "--port needs a port number, not '0x50'"},
        {{"--volts", ""}, "--volts needs a voltage above 0, not ''"},
        // Out of the range, at both ends and at an exclusive bound.
        {{"--seconds", "60.000001"}, "--seconds needs a length in seconds, not '60.000001'"},
        {{"--seconds", "-0.1"}, "--seconds needs a length in seconds, not '-0.1'"},
        {{"--port", "65536"}, "--port needs a port number, not '65536'"},
        {{"--port", "-1"}, "--port needs a port number, not '-1'"},
        {{"--port", "99999999999999999999"}, "--port needs a port number, not '99999999999999999999'"},
        {{"--volts", "0"}, "--volts needs a voltage above 0, not '0'"},
        {{"--volts", "-0"}, "--volts needs a voltage above 0, not '-0'"},
        {{"--os-major", "-1"}, "--os-major needs a whole number, 0 or above, not '-1'"},
        {{"--os-major", " 1"}, "--os-major needs a whole number, 0 or above, not ' 1'"},
        {{"--os-major", "+1"}, "--os-major needs a whole number, 0 or above, not '+1'"},
        {{"--os-major", "0x6"}, "--os-major needs a whole number, 0 or above, not '0x6'"},
        {{"--os-major", "2147483648"}, "--os-major needs a whole number, 0 or above, not '2147483648'"},
        {{"--os-major"}, "--os-major needs a whole number, 0 or above"},
        // Not one of the words, or refused by the option's own test.
        {{"--colour", "Red"}, "--colour needs red or green, not 'Red'"},
        {{"--even", "abc"}, "--even needs an even count, not 'abc'"},
        // Given twice, flags and values alike; a repeatable option is not.
        {{"--quiet", "--quiet"}, "--quiet is given twice"},
        {{"--path", "a", "--path", "a"}, "--path is given twice"},
        // Two that exclude each other, one that needs another, one of another face.
        {{"--loud", "--quiet"}, "--quiet and --loud exclude each other"},
        {{"--volts", "2"}, "--volts goes with --seconds: a voltage is read over a time"},
        {{"--pair", "x"}, "--pair goes with --other-face: pairs are fixed"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(Parse(c.args, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

// The first fault met is the one said: the reading stops there.
TEST(OptionParser, TheFirstFaultIsSaid) {
    std::string error;
    EXPECT_FALSE(Parse({"--port", "x", "--bogus"}, error));
    EXPECT_EQ(error, "--port needs a port number, not 'x'");
    EXPECT_FALSE(Parse({"--bogus", "--port", "x"}, error));
    EXPECT_EQ(error, "unknown argument \"--bogus\" for --test");
}

// The program's own options name no face; one argument that is no option stands among the
// options where the table takes one, and a second one is refused.
TEST(OptionParser, FaceNameAndOperand) {
    std::string error;
    const OptionTable plain{.face = {}, .groups = {kOptions}};
    EXPECT_FALSE(Parse({"--bogus"}, error, plain));
    EXPECT_EQ(error, "unknown argument \"--bogus\"");

    const OptionTable withOperand{.face = "--test", .groups = {kOptions}, .operand = true};
    std::optional<ParsedOptions> parsed = Parse({"--quiet", "out.csv", "--port", "1"}, error, withOperand);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->operand(), "out.csv");
    EXPECT_FALSE(Parse({"a.csv", "b.csv"}, error, withOperand));
    EXPECT_EQ(error, "unknown argument \"b.csv\" for --test");
    EXPECT_FALSE(Parse({""}, error, withOperand));
    EXPECT_EQ(error, "unknown argument \"\" for --test");
}

// The shared groups: the conventions take any value and quote it when refused; the store's
// values cannot start with dashes; --dut and --operator left out where a face has its own.
TEST(OptionParser, SharedGroups) {
    const OptionTable table{.face = "--test", .groups = {ConventionOptionGroup(), StoreOptionGroup()}};
    std::string error;
    std::optional<ParsedOptions> parsed =
        Parse({"--bandwidth", "40k", "--highpass", "400", "--store", "--dut", "SN 1"}, error, table);
    ASSERT_TRUE(parsed) << error;
    const engine::ConventionChoices choices = ConventionsOf(*parsed);
    EXPECT_EQ(choices.bandwidth, engine::Bandwidth::k40k);
    EXPECT_EQ(choices.highPass400, true);
    EXPECT_FALSE(choices.weighting || choices.thdnReference);
    const StoreOptions store = StoreOptionsOf(*parsed);
    EXPECT_TRUE(store.store && store.anyGiven);
    EXPECT_EQ(store.dutSerial, "SN 1");

    EXPECT_FALSE(Parse({"--weighting", "--store"}, error, table));
    EXPECT_EQ(error,
              "--weighting needs the weighting of the noise and SNR: none, a or ccir468, not '--store'");
    EXPECT_FALSE(Parse({"--highpass", ""}, error, table));
    EXPECT_EQ(error, "--highpass needs the high-pass's edge in Hz: 400, not ''");
    EXPECT_FALSE(Parse({"--notes", "--store"}, error, table));
    EXPECT_EQ(error, "--notes needs the measurement's notes");

    const OptionTable withoutDut{.face = "--test", .groups = {StoreOptionGroup(false)}};
    EXPECT_FALSE(Parse({"--dut", "x"}, error, withoutDut));
    EXPECT_EQ(error, "unknown argument \"--dut\" for --test");
    parsed = Parse({"--name", "n"}, error, withoutDut);
    ASSERT_TRUE(parsed) << error;
    const StoreOptions named = StoreOptionsOf(*parsed, false);
    EXPECT_TRUE(named.anyGiven && !named.store);
    EXPECT_FALSE(CheckStoreOptions(named, error));
    EXPECT_EQ(error, "--name, --dut, --operator, --notes and --library go with --store");
}

}  // namespace
}  // namespace qm::app
