#pragma once
// Where the report's lines go: one page, written line by line from the top. A surface has
// set its font, its page mapping and its first line when it is made.

#include <string_view>

namespace qm::report {

class ReportSurface {
  public:
    virtual ~ReportSurface() = default;
    // Writes `text` on the current line starting `inches` from the left, tabs expanded to
    // the stops of ReportLines.h. False when the device failed.
    virtual bool Text(double inches, std::string_view text) = 0;
    // Ends the current line; the next text goes one line lower. False when the device failed.
    virtual bool NewLine() = 0;
};

}  // namespace qm::report
