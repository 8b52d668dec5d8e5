#pragma once
// The library's command-line faces, without a window:
//   QuillonMeter --library-list [--kind KIND] [--since DATE] [--csv] [--library ADDRESS] [--settings
//   FILE.ini]
//     one JSON line per stored measurement (oldest first), its data left out; with --csv the
//     same as CSV for a spreadsheet
//   QuillonMeter --library-export ID --format csv|frd|wav|png|svg [--table NAME] [--channel left|right]
//                [--harmonic N] [--library ADDRESS] [--settings FILE.ini] OUT
//     one stored measurement written out (LibraryExport.h), or its curve's plot as a PNG picture
//     or an SVG drawing (OverlayPlot.h)
//   QuillonMeter --library-yield PLAN [--since DATE] [--library ADDRESS] [--settings FILE.ini]
//     one JSON object: the stored runs of the plan named PLAN, how many passed, and the limits
//     that failed, each with its step and how often
// The library is --library, else the settings' Library/Address, else the user's own file.

#include <span>
#include <string_view>

namespace qm::app {

// 0 done (also a yield of no runs); 1 the library cannot be opened or read, or has no such measurement or
// nothing of the form asked for; 2 wrong arguments or an output file that cannot be written.
int RunLibraryCommand(int argc, char** argv, std::span<const std::string_view> args);

}  // namespace qm::app
