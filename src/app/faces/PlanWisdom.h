#pragma once
// FFTW's wisdom for the standard analysis's transforms (both channels of 40960, 81920, 122880
// or 163840 points, one size per rate), kept in the user's cache folder
// ($XDG_CACHE_HOME/quillonmeter/fftw-wisdom, or ~/.cache/quillonmeter/fftw-wisdom). Measuring
// the plans takes a few seconds once (--measure-plans); every later --analyze reads the file
// before it plans and then runs the measured plans, about 1.7 times faster than the estimated
// ones at 192000 Hz. Without the file the estimated plans run, as before. Plain C++; the
// command line's thread.

#include <span>
#include <string>
#include <string_view>

namespace qm::app {

// The wisdom file's path; empty when neither XDG_CACHE_HOME nor HOME names a folder.
std::string PlanWisdomPath();

// Reads the wisdom file into FFTW when there is one, before the analysis plans. A missing
// file, or one FFTW cannot read (another FFTW's, damaged), leaves the estimated plans: says
// nothing and returns false.
bool LoadPlanWisdom();

// --measure-plans: measures the plans of every size, adds them to the wisdom the file holds and
// writes the file safely (made with its folder when missing). Prints the file's path on
// standard output; exit code 0, or 2 with one line on standard error when it cannot be
// written.
int RunMeasurePlansCommand(std::span<const std::string_view> args);

}  // namespace qm::app
