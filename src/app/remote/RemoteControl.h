#pragma once
// The window's remote interface as the user sets it: Setup > Remote Control... (made here),
// its choice kept in the settings and started at the next start, and "Remote: 127.0.0.1:PORT"
// beside the window's device lines while it listens. --serve starts it for one run without storing
// anything. Window thread.

#include <QObject>
#include <string>

#include "app/remote/WindowRemote.h"

namespace qm {
class UserMessages;
}
namespace qm::settings {
class SettingsStore;
}

namespace qm::app {

class RemoteControl : public QObject {
  public:
    // The window, the store and the messages outlive this object.
    RemoteControl(frmMain& window, settings::SettingsStore& store, UserMessages& messages);
    ~RemoteControl() override;

    // Adds "Remote &Control..." to the Setup menu.
    void AddMenuItem();
    // Listens as the settings say. A stored port that is no port, or one that cannot be
    // listened at, is said on standard error and in the status line (no message box holds the
    // start-up), and nothing listens.
    void StartFromSettings();
    // Listens at `port` (0: a free one) for this run; false with `error`.
    bool Start(int port, std::string& error);
    void Stop();
    // The dialog, modal.
    void ShowDialog();

    WindowRemote& remote() { return remote_; }

  private:
    bool Apply(bool enabled, int port);
    // The status line: the address while listening, else `problem` (nothing when empty).
    void ShowState(const std::string& problem = "");

    frmMain& window_;
    settings::SettingsStore& store_;
    UserMessages& messages_;
    WindowRemote remote_;
};

}  // namespace qm::app
