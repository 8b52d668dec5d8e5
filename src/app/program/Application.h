#pragma once
// The program's windowed face and its headless run: the splash window, the main window's
// start-up, the event loop and the shutdown.

#include "app/program/AppOptions.h"

namespace qm::app {

// Runs the program with parsed options; returns the process exit code.
int RunApplication(int argc, char** argv, const AppOptions& options);

}  // namespace qm::app
