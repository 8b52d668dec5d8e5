/*
 * Turns a face's argument list into a ParsedOptions by walking it once against an OptionTable,
 * then checking the rules between options. Each argument is either the single operand or an option
 * looked up by name, whose value is tested by kind before it is stored. The first fault ends the
 * parse with a one-line message built by the text functions at the end, which faces can also call
 * themselves. Names and values are kept as views, so the argument text and the table's names must
 * outlive the result.
 */
#include "common/OptionParser.h"

#include <algorithm>
#include <cmath>

#include "common/NumberText.h"

namespace qm {

namespace {

// Searches the groups in order, so the first row of a given name wins. The pointer refers to the
// table's own row.
const OptionRow* Find(const OptionTable& table, std::string_view name) {
    for (const std::span<const OptionRow> group : table.groups) {
        for (const OptionRow& row : group) {
            if (row.name == name) {
                return &row;
            }
        }
    }
    return nullptr;
}

std::optional<double> NumberOf(const OptionRow& row, std::string_view value) {
    if (row.kind == ValueKind::kDecimal) {
        return ParseDecimal(value);
    }
    // Whole numbers beyond the range of the bounds are refused by the bounds below.
    const std::optional<std::int64_t> whole = ParseWhole(value);
    // The bounds are compared as doubles, so a whole number above 2^53 may be rounded first:
    // 9007199254740993 becomes 9007199254740992.
    return whole ? std::optional<double>(static_cast<double>(*whole)) : std::nullopt;
}

bool Accepted(const OptionRow& row, std::string_view value) {
    switch (row.kind) {
        case ValueKind::kFlag:
            return true;
        case ValueKind::kText:
            break;
        case ValueKind::kDecimal:
        case ValueKind::kWhole: {
            const std::optional<double> number = NumberOf(row, value);
            // Both bounds are inclusive unless minExclusive is set: with min 0, "0" passes by
            // default and is refused with the flag.
            if (!number || *number > row.max || *number < row.min ||
                (row.minExclusive && *number == row.min)) {
                return false;
            }
            break;
        }
        case ValueKind::kChoice:
            if (std::find(row.choices.begin(), row.choices.end(), value) == row.choices.end()) {
                return false;
            }
            break;
    }
    // The face's own test comes last, so for numbers and choices it sees only values that passed
    // the checks above.
    return row.accepts == nullptr || row.accepts(value);
}

std::string WithWhy(std::string text, std::string_view why) {
    if (!why.empty()) {
        text += ": ";
        text += why;
    }
    return text;
}

}  // namespace

std::string_view ParsedOptions::Value(std::string_view name) const {
    const auto found = values_.find(name);
    // A flag has an entry without values, so it reads as empty here, just like an option not
    // given; Has tells them apart. A repeatable option yields its last value.
    return found == values_.end() || found->second.empty() ? std::string_view() : found->second.back();
}

std::optional<std::string_view> ParsedOptions::Optional(std::string_view name) const {
    const auto found = values_.find(name);
    if (found == values_.end() || found->second.empty()) {
        return std::nullopt;
    }
    return found->second.back();
}

// The span points into this object's storage and is valid only as long as that is.
std::span<const std::string_view> ParsedOptions::Values(std::string_view name) const {
    const auto found = values_.find(name);
    return found == values_.end() ? std::span<const std::string_view>() : found->second;
}

std::optional<double> ParsedOptions::Number(std::string_view name) const {
    const std::optional<std::string_view> value = Optional(name);
    if (!value) {
        return std::nullopt;
    }
    // The row's kind is not stored, so whole numbers are read again as decimals too.
    if (const std::optional<double> decimal = ParseDecimal(*value)) {
        return decimal;
    }
    return std::nullopt;
}

bool ParsedOptions::AnyOf(std::span<const OptionRow> group) const {
    return std::any_of(group.begin(), group.end(), [this](const OptionRow& row) { return Has(row.name); });
}

std::optional<ParsedOptions> ParseOptions(std::span<const std::string_view> args, const OptionTable& table,
                                          std::string& error) {
    ParsedOptions parsed;
    bool operandGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (!arg.starts_with("--")) {
            // Anything not starting with "--" counts as an operand, even "-x". A second operand or
            // an empty argument is refused as unknown.
            if (!table.operand || operandGiven || arg.empty()) {
                error = UnknownArgument(arg, table.face);
                return std::nullopt;
            }
            parsed.operand_ = arg;
            operandGiven = true;
            continue;
        }
        for (const OptionRule& rule : table.elsewhere) {
            if (rule.option == arg) {
                error = GoesWith(rule.option, rule.other, rule.why);
                return std::nullopt;
            }
        }
        const OptionRow* row = Find(table, arg);
        // Must run before the values_ lookup below, which creates the entry and would make a first
        // use look like a repeat.
        if (row != nullptr && !row->repeatable && parsed.Has(row->name)) {
            error = GivenTwice(arg);
            return std::nullopt;
        }
        if (row == nullptr) {
            error = UnknownArgument(arg, table.face);
            return std::nullopt;
        }
        // Creating the entry is what makes Has true, even for a flag, which adds no value.
        std::vector<std::string_view>& values = parsed.values_[row->name];
        if (row->kind == ValueKind::kFlag) {
            continue;
        }
        // The size test guards args[i + 1]. With dashes left true, "--settings --os-major" takes
        // "--os-major" as the settings path.
        const bool present = i + 1 < args.size() && (row->empty || !args[i + 1].empty()) &&
                             (row->dashes || !args[i + 1].starts_with("--"));
        if (!present) {
            error = ValueMissing(arg, row->needs);
            return std::nullopt;
        }
        const std::string_view value = args[++i];
        if (!Accepted(*row, value)) {
            error = ValueRefused(arg, row->needs, value);
            return std::nullopt;
        }
        values.push_back(value);
    }
    // Checked after all arguments are read, so the order on the command line does not matter; the
    // first broken rule in table order is reported.
    for (const OptionRule& rule : table.rules) {
        if (!parsed.Has(rule.option)) {
            continue;
        }
        if (rule.kind == OptionRule::Kind::kExcludes && parsed.Has(rule.other)) {
            error = Excludes(rule.option, rule.other, rule.why);
            return std::nullopt;
        }
        if (rule.kind == OptionRule::Kind::kNeeds && !parsed.Has(rule.other)) {
            error = GoesWith(rule.option, rule.other, rule.why);
            return std::nullopt;
        }
    }
    return parsed;
}

std::string UnknownArgument(std::string_view argument, std::string_view face) {
    std::string text = "unknown argument \"" + std::string(argument) + "\"";
    if (!face.empty()) {
        text += " for ";
        text += face;
    }
    return text;
}

std::string ValueMissing(std::string_view option, std::string_view needs) {
    return std::string(option) + " needs " + std::string(needs);
}

std::string ValueRefused(std::string_view option, std::string_view needs, std::string_view value) {
    return ValueMissing(option, needs) + ", not '" + std::string(value) + "'";
}

std::string GivenTwice(std::string_view option) {
    return std::string(option) + " is given twice";
}

std::string Excludes(std::string_view option, std::string_view other, std::string_view why) {
    return WithWhy(std::string(option) + " and " + std::string(other) + " exclude each other", why);
}

std::string GoesWith(std::string_view option, std::string_view other, std::string_view why) {
    return WithWhy(std::string(option) + " goes with " + std::string(other), why);
}

std::string GoWith(std::initializer_list<std::string_view> options, std::string_view other,
                   std::string_view why) {
    std::string text;
    std::size_t i = 0;
    for (const std::string_view option : options) {
        if (i > 0) {
            // For three options the separators are ", " at i = 1 and " and " at i = 2, giving
            // "--a, --b and --c".
            text += i + 1 == options.size() ? " and " : ", ";
        }
        text += option;
        ++i;
    }
    return WithWhy(text + " go with " + std::string(other), why);
}

std::optional<int> OsMajorOf(const ParsedOptions& parsed) {
    const std::optional<double> major = parsed.Number(kOsMajorOption.name);
    // The cast relies on the value having been parsed with kOsMajorOption's bounds, 0 to the
    // largest int.
    return major ? std::optional<int>(static_cast<int>(*major)) : std::nullopt;
}

}  // namespace qm
