#pragma once
// The faces' messages on standard error: one line each, whatever the paths and texts in
// them hold. Plain C++.

#include <string>
#include <string_view>

namespace qm {

// `text` with every control character written as an escape (\n, \r, \t, \\xHH for the
// others and DEL), so that it stays on one line and a terminal shows it as it is; other
// bytes (UTF-8 letters among them) as they are.
std::string OneLine(std::string_view text);

// Writes "QuillonMeter: " + OneLine(text) and a line end to standard error in one call.
void PrintMessage(std::string_view text);

}  // namespace qm
