#pragma once
// Setup > Remote Control...: whether the window's HTTP/JSON interface listens and at which
// port, with where its token is written. It only shows and forwards: OK hands the choice to
// `apply`. Window thread.

#include <QDialog>
#include <functional>

class QCheckBox;
class QLabel;
class QSpinBox;

namespace qm::app {

class RemoteControlDialog : public QDialog {
  public:
    // `state`: one line on what listens now.
    RemoteControlDialog(bool enabled, int port, const QString& state, QWidget* parent);

    // Called by OK with the choice; the dialog closes when it answers true.
    std::function<bool(bool enabled, int port)> apply;

    QCheckBox* chkRemoteEnabled() const { return enabled_; }
    QSpinBox* txtRemotePort() const { return port_; }

  private:
    QCheckBox* enabled_;
    QSpinBox* port_;
    QLabel* state_;
};

}  // namespace qm::app
