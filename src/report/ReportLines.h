#pragma once
// The printed report's lines as text and positions, before any device draws them. Positions
// are inches from the left of a page mapped to 8.5 x 11 inches. A text's columns are
// kTabCells character cells of the fixed-pitch font wide, counted from where the text starts:
// the n-th tab character moves on to the n-th column's start, or one blank past a text that
// runs to it or beyond, so that the columns stay under their headings.

#include <string>
#include <string_view>
#include <vector>

#include "report/ReportReadings.h"

namespace qm::report {

inline constexpr double kPageWidthInches = 8.5;
inline constexpr double kPageHeightInches = 11.0;
inline constexpr double kTopInches = 0.5;    // first line's top
inline constexpr double kLeftInches = 0.8;   // every line's text
inline constexpr double kLabelInches = 0.3;  // the row labels "Thd" and "dB"
inline constexpr int kTabCells = 8;

// A text that starts at a horizontal position.
struct ReportPiece {
    double inches = 0.0;
    std::string text;
};
// One line: its pieces from left to right; an empty line has none.
using ReportLine = std::vector<ReportPiece>;

// The report's lines from the title to the closing line, in order.
std::vector<ReportLine> ReportLines(const ReportReadings& readings, std::string_view date);

// "mmm dd, yyyy" with English month names whatever the locale: "Dec 08, 2026".
// month 1..12, day 1..31.
std::string ReportDate(int year, unsigned month, unsigned day);
// Today's local date in that form.
std::string TodayText();

// A text's pieces between tabs with the character cell each starts at; empty pieces are
// left out.
struct TabRun {
    int cell = 0;
    std::string_view text;
};
std::vector<TabRun> TabRuns(std::string_view text);

}  // namespace qm::report
