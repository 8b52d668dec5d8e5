#pragma once
// The one reader of the command line's options, driven by a table per face: each option's
// name, the kind of its value (none, a text, a decimal or whole number in a range, one of a
// list of words), what the value is (the words of its messages) and whether it may be given
// more than once. Every face refuses the same faults in the same words:
//   unknown argument "--x" for --face          an option the face does not take
//   --x needs WHAT                              an option without its value
//   --x needs WHAT, not 'V'                     a value that is not a number, out of the range,
//                                               not one of the words, or refused by the face
//   --x is given twice                          an option of one value given again
//   --x and --y exclude each other[: why]       two options that cannot go together
//   --x goes with --y[: why]                    an option that needs another one (of several:
//   --x, --y and --z go with --w[: why])
// Each refusal is one line; the face adds where the forms are written (kHelpHint). Plain C++.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

enum class ValueKind {
    kFlag,     // no value
    kText,     // any text (see OptionRow's empty and dashes), checked by `accepts` when set
    kDecimal,  // a plain decimal number (ParseDecimal) from `min` to `max`
    kWhole,    // a plain whole number (ParseWhole) from `min` to `max`
    kChoice,   // one of `choices`
};

struct OptionRow {
    std::string_view name;
    ValueKind kind = ValueKind::kFlag;
    std::string_view needs;  // what the value is: "--serve needs <needs>"
    double min = -std::numeric_limits<double>::infinity();
    double max = std::numeric_limits<double>::infinity();
    bool minExclusive = false;                          // the value lies above `min`, not at it
    std::span<const std::string_view> choices{};        // kChoice
    bool (*accepts)(std::string_view value) = nullptr;  // a further test of the value; null: none
    bool repeatable = false;                            // given as often as wanted, each value kept in order
    bool empty = false;  // an empty value is read as one (otherwise it is a value missing)
    bool dashes = true;  // a value may start with "--" (otherwise it is a value missing)
};

// An option without a value.
constexpr OptionRow Flag(std::string_view name) {
    OptionRow row;
    row.name = name;
    return row;
}

// Two options that cannot be given together, or one that needs another; `why` (may be
// empty) is said after a colon.
struct OptionRule {
    enum class Kind { kExcludes, kNeeds };
    Kind kind;
    std::string_view option;
    std::string_view other;
    std::string_view why;
};

struct OptionTable {
    // The face named in "unknown argument ... for FACE"; empty for the program's own options.
    std::string_view face;
    std::vector<std::span<const OptionRow>> groups;  // the face's options, in groups it shares
    std::span<const OptionRule> rules{};
    // Options of other faces (kNeeds rules: `other` is the face they go with), refused as soon
    // as they are met.
    std::span<const OptionRule> elsewhere{};
    // One argument that is not an option (a path at the end) may stand among the options.
    bool operand = false;
};

// The options read: which were given and their values as written.
class ParsedOptions {
  public:
    bool Has(std::string_view name) const { return values_.contains(name); }
    // The value of an option of one value; empty when it was not given.
    std::string_view Value(std::string_view name) const;
    std::optional<std::string_view> Optional(std::string_view name) const;
    // The values of a repeatable option, in the order given.
    std::span<const std::string_view> Values(std::string_view name) const;
    // The number of a kDecimal or kWhole option given.
    std::optional<double> Number(std::string_view name) const;
    // The argument that is not an option (OptionTable::operand); empty when none was given.
    std::string_view operand() const { return operand_; }
    bool AnyOf(std::span<const OptionRow> group) const;

  private:
    friend std::optional<ParsedOptions> ParseOptions(std::span<const std::string_view>, const OptionTable&,
                                                     std::string&);
    std::map<std::string_view, std::vector<std::string_view>, std::less<>> values_;
    std::string_view operand_;
};

// Reads `args` (the arguments after the face's own leading ones) by `table`. On a fault returns
// nothing and sets `error` to its one line (without kHelpHint).
std::optional<ParsedOptions> ParseOptions(std::span<const std::string_view> args, const OptionTable& table,
                                          std::string& error);

// The texts of the refusals, for the faces' own tests of a value and of their options together.
std::string UnknownArgument(std::string_view argument, std::string_view face);
std::string ValueMissing(std::string_view option, std::string_view needs);
std::string ValueRefused(std::string_view option, std::string_view needs, std::string_view value);
std::string GivenTwice(std::string_view option);
std::string Excludes(std::string_view option, std::string_view other, std::string_view why = {});
std::string GoesWith(std::string_view option, std::string_view other, std::string_view why = {});
// The same of several options: "--a, --b and --c go with --y[: why]".
std::string GoWith(std::initializer_list<std::string_view> options, std::string_view other,
                   std::string_view why = {});

// Options several faces take.
inline constexpr OptionRow kSettingsOption{"--settings", ValueKind::kText, "the path of a settings file"};
inline constexpr OptionRow kOsMajorOption{"--os-major", ValueKind::kWhole, "a whole number, 0 or above", 0,
                                          std::numeric_limits<int>::max()};
// --os-major's value as the faces keep it.
std::optional<int> OsMajorOf(const ParsedOptions& parsed);

}  // namespace qm
