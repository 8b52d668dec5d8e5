#pragma once
// The program's Qt set-up around the application object: the termination signals, the
// display test, the platform of a headless run and the messages Qt prints at start-up.

#include <QApplication>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/program/AppOptions.h"

namespace qm::app {

// SIGTERM, SIGINT and SIGHUP are caught from now on, kept until OnTerminationSignals.
void CatchTerminationSignals();
// From now on a caught signal (also one that came before) runs `react` in the window's
// thread, from whatever event loop runs then (a dialog's own too), as long as `owner` lives.
void OnTerminationSignals(QObject& owner, std::function<void()> react);

// Refuses a run before anything starts: a window without a display, a settings path that
// cannot be a file, a file of the run that is its settings file (also the user's own store
// when no --settings is given). The exit code (2) after a line on standard error, or 0 to go on.
int RefusedBeforeStart(const AppOptions& options);

// The platform and message handlers of the run, then the application object with the
// program's name and desktop file. `argc` outlives the object.
std::unique_ptr<QApplication> MakeApplication(int& argc, char** argv, const AppOptions& options);

}  // namespace qm::app
