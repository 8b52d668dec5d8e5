/*
 * Builds the form for switching the remote control on and choosing its port, and turns OK into a
 * call of `apply`. The constructor makes the widgets and wires them; after that the check box
 * enables and disables the port box. The choice leaves through `apply` alone, and Cancel drops it.
 */
#include "app/remote/RemoteControlDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace qm::app {

RemoteControlDialog::RemoteControlDialog(bool enabled, int port, const QString& state, QWidget* parent)
    : QDialog(parent) {
    setObjectName("frmRemoteControl");
    setWindowTitle("Remote Control");
    setMinimumWidth(fontMetrics().averageCharWidth() * 64);
    auto* layout = new QVBoxLayout(this);
    auto* about = new QLabel(
        "Programs on this computer can drive the meter and the generator through a local HTTP/JSON "
        "interface. It listens on 127.0.0.1 and ::1 only, and every request needs the token of the "
        "token file, which only you can read.");
    about->setWordWrap(true);
    layout->addWidget(about);
    enabled_ = new QCheckBox("&Listen for remote control");
    enabled_->setObjectName("chkRemoteEnabled");
    enabled_->setChecked(enabled);
    layout->addWidget(enabled_);
    auto* form = new QFormLayout;
    port_ = new QSpinBox;
    port_->setObjectName("txtRemotePort");
    // The range comes before the value: a spin box starts with 0 to 99 and clamps what it is
    // given, so 8080 set first would become 99 and then 1024.
    port_->setRange(1024, 65535);
    port_->setValue(port);
    form->addRow("&Port:", port_);
    layout->addLayout(form);
    state_ = new QLabel(state);
    state_->setObjectName("lblRemoteState");
    state_->setWordWrap(true);
    state_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(state_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->setObjectName("buttons");
    // Plain buttons, as in every other dialog of the program (some styles give the standard
    // buttons icons).
    for (QAbstractButton* button : buttons->buttons()) {
        button->setIcon(QIcon());
    }
    layout->addWidget(buttons);
    connect(enabled_, &QCheckBox::toggled, port_, &QWidget::setEnabled);
    // `toggled` comes only with a change, so the first state is set by hand.
    port_->setEnabled(enabled);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // A false answer leaves the dialog open with its entries; without an `apply`, OK just
        // closes.
        if (!apply || apply(enabled_->isChecked(), port_->value())) {
            accept();
        }
    });
}

}  // namespace qm::app
