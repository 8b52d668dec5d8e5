#pragma once
// frmCheckPath, the window of Setup > Check Sound Path: it runs the sound-path check from the
// output device back to the input device with a progress bar, shows the findings as a table
// and the verdict, and offers what the program itself can change: its stream rate (when the
// path resamples) and, through the system's output mixer, the output's volume (when the level
// changes on the way). Window's thread.

#include <QDialog>

#include "engine/PathCheck.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace qm::settings {
class SettingsStore;
}

namespace qm::app {

class frmMain;
class PathCheckController;

class frmCheckPath : public QDialog {
  public:
    // `window` and `store` outlive the window.
    frmCheckPath(frmMain& window, settings::SettingsStore& store, QWidget* parent = nullptr);

    // Runs the check (the Run button).
    void RunCheck();
    // The rate the "Use ... Hz" button switches the streams to.
    std::int32_t offeredRate() const;
    // Shows the findings of a finished check and their verdict (what the controller reports).
    void ShowFindings(const engine::PathFindings& findings, const std::string& verdict);

  protected:
    void reject() override;

  private:
    static constexpr int kFindingRows = 10;
    void FillFindings(const engine::PathFindings& findings);
    void GrowToContents();
    void UseOfferedRate();
    void OpenOutputMixer();

    frmMain& window_;
    settings::SettingsStore& store_;
    PathCheckController* controller_;
    QProgressBar* prgCheck_;
    QTableWidget* tblFindings_;
    QLabel* lblVerdict_;
    QPushButton* cmdRun_;
    QPushButton* cmdUseRate_;
    QPushButton* cmdMixer_;
};

// Setup > Check Sound Path...: shows the window (one at a time) beside the main window.
void ShowCheckPathWindow(frmMain& window, settings::SettingsStore& store);

}  // namespace qm::app
