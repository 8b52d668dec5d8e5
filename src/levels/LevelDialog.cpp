/*
 * Keeps the shared open flag, the controls and the stored position in step with the dialog's life,
 * from Open() to the first close or deletion.
 */
#include "levels/LevelDialog.h"

#include <QCloseEvent>
#include <QEvent>

#include "levels/DialogPlacement.h"

namespace qm::levels {

LevelDialog::LevelDialog(LevelDialogParts parts, std::string_view name, const char* title, QWidget* parent)
    : QDialog(parent), parts_(std::move(parts)), name_(name) {
    setObjectName(QString::fromUtf8(name_.data(), static_cast<int>(name_.size())));
    setWindowTitle(title);
    setAttribute(Qt::WA_DeleteOnClose);
}

LevelDialog::~LevelDialog() {
    // Covers deletion without a close event; after one, closed_ makes this do nothing.
    Closing();
}

void LevelDialog::Open() {
    parts_.controls.levelDialogOpen = true;
    LoadControls();
    // Sized after loading, as loaded text can change the size hint, and before placing, which
    // reads the width and height.
    adjustSize();
    PlaceDialog(*this, parts_.store, name_);
}

bool LevelDialog::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) {
        LoadControls();
    }
    return QDialog::event(event);
}

void LevelDialog::closeEvent(QCloseEvent* event) {
    Closing();
    // Not QDialog's: it would reject, and rejecting is closing here.
    event->accept();
}

void LevelDialog::Closing() {
    if (!closed_) {
        closed_ = true;
        parts_.controls.levelDialogOpen = false;
        SaveDialogPlace(*this, parts_.store, name_);
    }
}

}  // namespace qm::levels
