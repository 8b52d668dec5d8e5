#pragma once
// What both level dialogs share: the name they are stored by, levelDialogOpen while they are
// loaded, loading their controls at opening and at every activation, the stored position,
// and their closing, which runs once however the dialog goes (closed, Escape, or deleted with
// its parent). Not modal; deletes itself when closed. Qt Widgets, window thread only.

#include <QDialog>
#include <string_view>

#include "levels/LevelDialogParts.h"

namespace qm::levels {

class LevelDialog : public QDialog {
    Q_OBJECT
  public:
    ~LevelDialog() override;
    // Escape closes the dialog like its Close button.
    void reject() override { close(); }

  protected:
    // `name`: the window's name, also the key of its stored position; it outlives the dialog.
    LevelDialog(LevelDialogParts parts, std::string_view name, const char* title, QWidget* parent);
    // The loading, once the derived dialog has built its controls: levelDialogOpen, the
    // controls loaded, the stored position.
    void Open();
    // Loads every control (at opening, at every activation).
    virtual void LoadControls() = 0;

    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    LevelDialogParts parts_;

  private:
    void Closing();

    std::string_view name_;
    bool closed_ = false;
};

}  // namespace qm::levels
