#include "app/remote/RemoteControl.h"

#include <QAction>
#include <QMenu>

#include "app/remote/RemoteControlDialog.h"
#include "app/window/MainWindow.h"
#include "common/UserMessages.h"
#include "settings/SettingKeys.h"
#include "settings/SettingValues.h"

namespace qm::app {

RemoteControl::RemoteControl(frmMain& window, settings::SettingsStore& store, UserMessages& messages)
    : window_(window), store_(store), messages_(messages), remote_(window) {}

RemoteControl::~RemoteControl() {
    remote_.Stop();
}

void RemoteControl::AddMenuItem() {
    auto* setup = window_.findChild<QMenu*>("mnuSetup");
    if (setup == nullptr) {
        return;
    }
    QAction* item = setup->addAction("&Remote Control...");
    item->setObjectName("mnuRemoteControl");
    item->setToolTip("Let programs on this computer drive the meter through a local HTTP/JSON interface");
    connect(item, &QAction::triggered, this, &RemoteControl::ShowDialog);
}

void RemoteControl::StartFromSettings() {
    if (settings::ReadWholeNumber(store_, settings::kRemoteEnabled) == 0) {
        return;
    }
    std::string error;
    const int port = settings::ReadWholeNumber(store_, settings::kRemotePort);
    if (port < 1 || port > 65535) {
        messages_.Show("The remote control's stored port " + std::to_string(port) + " is not a port number",
                       MessageIcon::kExclamation);
        return;
    }
    if (!Start(port, error)) {
        messages_.Show("The remote control cannot listen: " + error, MessageIcon::kExclamation);
    }
}

bool RemoteControl::Start(int port, std::string& error) {
    const bool started = remote_.Start(static_cast<quint16>(port), error);
    ShowState();
    return started;
}

void RemoteControl::Stop() {
    remote_.Stop();
    ShowState();
}

void RemoteControl::ShowState() {
    window_.SetRemoteState(remote_.listening() ? QString("Remote: 127.0.0.1:%1").arg(remote_.port())
                                               : QString());
}

bool RemoteControl::Apply(bool enabled, int port) {
    if (!enabled) {
        Stop();
    } else if (!remote_.listening() || remote_.port() != port) {
        std::string error;
        if (!Start(port, error)) {
            messages_.Show("The remote control cannot listen: " + error, MessageIcon::kExclamation);
            return false;
        }
    }
    settings::WriteSetting(store_, settings::kRemoteEnabled, enabled ? "1" : "0");
    settings::WriteSetting(store_, settings::kRemotePort, std::to_string(port));
    return true;
}

void RemoteControl::ShowDialog() {
    const QString state = remote_.listening()
                              ? QString("Listening at 127.0.0.1:%1 and [::1]:%1; the token is in %2.")
                                    .arg(remote_.port())
                                    .arg(QString::fromStdString(remote_.tokenPath()))
                              : QString("Not listening.");
    RemoteControlDialog dialog(
        settings::ReadWholeNumber(store_, settings::kRemoteEnabled) != 0,
        remote_.listening() ? remote_.port() : settings::ReadWholeNumber(store_, settings::kRemotePort),
        state, &window_);
    dialog.apply = [this](bool enabled, int port) { return Apply(enabled, port); };
    dialog.exec();
}

}  // namespace qm::app
