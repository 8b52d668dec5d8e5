#pragma once
// frmSplash: the window shown while the main window loads and opens the sound devices.

#include <QFrame>

namespace qm::app {

class frmSplash : public QFrame {
  public:
    explicit frmSplash(QWidget* parent = nullptr);

    // "Version 2.3.1" followed by two blanks and the build text.
    static QString VersionText();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace qm::app
