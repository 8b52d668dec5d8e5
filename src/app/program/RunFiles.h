#pragma once
// The files a run of the program names: the settings file it saves at its end, the files it
// writes (screenshots, reports, CSV and JUnit files) and the plan it reads. Two of them on one
// path would leave one lost: an output written over the settings (the next start finds them
// damaged and moves them aside, calibration and devices lost), the settings saved over an
// output or over the plan. Plain C++.

#include <optional>
#include <string>
#include <vector>

#include "app/program/AppOptions.h"

namespace qm::app {

struct RunFile {
    std::string option;  // "--screenshot", ...; "the settings file" for the settings
    std::string path;
};

// The run's files other than its settings, in the order of the options; none empty.
std::vector<RunFile> RunOutputs(const AppOptions& options);

// Why the run cannot go on when a file of it is its settings file `settingsPath` (the one
// --settings names, or the user's own store when there is none); nothing when none is.
std::optional<std::string> OutputOnSettings(const AppOptions& options, const std::string& settingsPath);

// Why the built-in card's recording `recording` (a setting) must not be made: it is the
// settings file or one of the run's files; nothing when it may be.
std::optional<std::string> RecordingOverRunFile(const AppOptions& options, const std::string& settingsPath,
                                                const std::string& recording);

}  // namespace qm::app
