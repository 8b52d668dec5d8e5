#pragma once
// The tests' reader of the program's JSON output, as strict as the strictest reader a user may
// have: the whole text is one JSON value (RFC 8259, no comments, no NaN, no trailing text) and
// no object holds a key twice. Throws StrictJsonError saying what is wrong. Every channel's
// standard readings in the value are held to their invariants (support/ReadingInvariants.h),
// a failure reported to the running test.

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qm::test {

class StrictJsonError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

nlohmann::json ParseStrictJson(std::string_view text);

// A line of one of the program's JSON faces: read strictly, then held against the face's schema
// file data/schema/<schema>.schema.json ("readings-line", "check-path", "plan-step"). Throws
// StrictJsonError or std::runtime_error saying what is wrong.
nlohmann::json ParseFaceJson(std::string_view text, std::string_view schema);

// A locale that writes numbers with a decimal comma, in which the faces are run to show that
// their JSON and CSV do not change with the locale.
inline constexpr const char* kDecimalCommaLocale = "de_DE.UTF-8";
// Whether the system has it (scripts/install-deps.sh makes it); the tests skip without it.
bool HasDecimalCommaLocale();

}  // namespace qm::test
