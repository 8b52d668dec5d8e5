#pragma once
// The tests' reader of the program's JSON output, as strict as the strictest reader a user may
// have: the whole text is one JSON value (RFC 8259, no comments, no NaN, no trailing text) and
// no object holds a key twice. Throws StrictJsonError saying what is wrong.

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

namespace qm::test {

class StrictJsonError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

nlohmann::json ParseStrictJson(std::string_view text);

}  // namespace qm::test
