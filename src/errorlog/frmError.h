#pragma once
// The fatal sound-card error window: the message, where the report is, and four ways on
// (run this platform's sound diagnostics into a desktop file, select new sound devices,
// help, end the program). The actions that reach beyond the window are given by the owner,
// so that tests can observe them.

#include <QDialog>
#include <QStringList>
#include <functional>
#include <string>

#include "common/UserMessages.h"
#include "errorlog/FatalErrorWindow.h"
#include "settings/SettingsStore.h"

class QLabel;
class QPushButton;

namespace qm::errorlog {

inline constexpr int kFatalErrorHelpContext = 305;

struct FatalErrorActions {
    std::function<void()> selectNewSoundDevices;  // resets the stored devices
    std::function<void()> endProgram;             // the program's shutdown, then the process ends
    std::function<void(int helpContext)> showHelp;
};

// The diagnostics command: the setting "Settings"/"DiagnosticsCommand" (a program and its
// arguments, split like a command line but never run by a shell) with the report's path as
// its last argument; by default this program with --sound-report.
struct DiagnosticsCommand {
    QString program;
    QStringList arguments;
};
DiagnosticsCommand ResolveDiagnosticsCommand(const settings::SettingsStore& settings,
                                             const QString& reportPath);

class frmError : public QDialog {
    Q_OBJECT
  public:
    // `folder`: the desktop folder that receives the diagnostics report.
    frmError(const std::string& soundCardErrorMessage, settings::SettingsStore& settings,
             UserMessages& messages, FatalErrorActions actions, std::string folder,
             QWidget* parent = nullptr);

    // How long "Run DirectX Diag" waits for the report (60 s; tests shorten it).
    void SetDiagnosticsTimeout(int milliseconds) { diagnosticsTimeoutMs_ = milliseconds; }

    QLabel* lblErrorMessage;
    QPushButton* cmdDirectX;
    QPushButton* cmdNewSoundCard;
    QPushButton* Command1;  // "End Program"
    QPushButton* Command2;  // "Help"

  private:
    void RunDiagnostics();

    settings::SettingsStore& settings_;
    UserMessages& messages_;
    FatalErrorActions actions_;
    std::string folder_;
    int diagnosticsTimeoutMs_ = 60000;
};

// Shows frmError modally for the error log.
class QtFatalErrorWindow : public FatalErrorWindow {
  public:
    QtFatalErrorWindow(settings::SettingsStore& settings, UserMessages& messages, FatalErrorActions actions,
                       std::string folder, QWidget* parent = nullptr)
        : settings_(settings),
          messages_(messages),
          actions_(std::move(actions)),
          folder_(std::move(folder)),
          parent_(parent) {}
    void ShowModal(const std::string& soundCardErrorMessage) override;

  private:
    settings::SettingsStore& settings_;
    UserMessages& messages_;
    FatalErrorActions actions_;
    std::string folder_;
    QWidget* parent_;
};

}  // namespace qm::errorlog
