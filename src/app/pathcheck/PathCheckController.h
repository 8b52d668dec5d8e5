#pragma once
// Runs one sound-path check in the main window's live path: it sets the play buffer's volume
// to 0 dB and mutes the meter output, installs an engine::PathCheckRun in the capture handler
// (the played sequence in place of the engine's output, the captured blocks handed on to the
// analyses as before), follows it on a timer and, when it is finished, puts the handler, the
// mute box and the volume back as they were and reports the findings. A watchdog ends a run
// whose notifications stop coming. The main window's closing cancels a running check before its
// shutdown saves anything, so the mute box is saved as the user left it. Window's thread.

#include <QElapsedTimer>
#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "engine/PathCheck.h"

class QTimer;

namespace qm::engine {
class PathCheckRun;
}

namespace qm::app {

class frmMain;

class PathCheckController : public QObject {
  public:
    // The window must outlive the controller's running check; a controller destroyed with the
    // window (a child of it, or of one of its children) touches nothing of the window then.
    explicit PathCheckController(frmMain& window, QObject* parent = nullptr);

    // Starts a check; false with `error` (one sentence) when it cannot start.
    bool Start(std::string& error);
    // Ends a running check now and puts everything back; no findings are reported.
    void Cancel();
    bool running() const { return run_ != nullptr; }
    double progress() const;

    // Told of the progress (0 to 1) while running, and of the findings and their verdict at
    // the end (the status says whether the sequence came back).
    std::function<void(double)> onProgress;
    std::function<void(const engine::PathFindings&, const std::string& verdict)> onFinished;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Poll();
    void PutBack();

    frmMain& window_;
    std::unique_ptr<engine::PathCheckRun> run_;
    int subscription_ = 0;  // the run's on the window's block bus
    QTimer* poll_;
    QElapsedTimer elapsed_;
    qint64 watchdogMs_ = 0;
    bool mutedBefore_ = false;
};

}  // namespace qm::app
