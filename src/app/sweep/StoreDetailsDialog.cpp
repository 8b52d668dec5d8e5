/*
 * Builds a modal form over the three StoreDetails fields, filled in from `defaults`, and turns its
 * texts back into a StoreDetails once the person presses OK. Cancelling gives nothing, so a caller
 * can tell a cancelled dialog from one accepted with empty fields.
 */
#include "app/sweep/StoreDetailsDialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace qm::app {

std::optional<StoreDetails> AskStoreDetails(QWidget* parent, const StoreDetails& defaults) {
    // The dialog lives on the stack and takes ownership of the widgets through its layout, so they
    // are deleted on both return paths.
    QDialog dialog(parent);
    dialog.setObjectName("frmStoreDetails");
    dialog.setWindowTitle("Store in Library");
    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new QFormLayout;
    auto* name = new QLineEdit(QString::fromStdString(defaults.name));
    name->setObjectName("txtStoreName");
    auto* serial = new QLineEdit(QString::fromStdString(defaults.dutSerial));
    serial->setObjectName("txtStoreSerial");
    auto* notes = new QPlainTextEdit(QString::fromStdString(defaults.notes));
    notes->setObjectName("txtStoreNotes");
    notes->setFixedHeight(notes->fontMetrics().lineSpacing() * 4 + 12);
    form->addRow("&Name:", name);
    form->addRow("&Serial:", serial);
    form->addRow("N&otes:", notes);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    name->setFocus();
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    // Name and serial lose surrounding blanks, so a name of spaces only comes back empty. The
    // notes keep their blanks and line breaks as typed.
    return StoreDetails{name->text().trimmed().toStdString(), serial->text().trimmed().toStdString(),
                        notes->toPlainText().toStdString()};
}

}  // namespace qm::app
