#include "app/remote/RemoteControl.h"

#include <QAction>
#include <QMenu>

#include "app/library/LibraryAddress.h"
#include "app/library/OverlayPlot.h"
#include "app/remote/RemoteControlDialog.h"
#include "app/window/MainWindow.h"
#include "common/ConsoleMessage.h"
#include "common/NumberText.h"
#include "common/UserMessages.h"
#include "settings/SettingKeys.h"
#include "settings/SettingValues.h"

namespace qm::app {

RemoteControl::RemoteControl(frmMain& window, settings::SettingsStore& store, UserMessages& messages)
    : window_(window), store_(store), messages_(messages), remote_(window) {
    // The library of the settings (Library/Address), else the user's own file, as the library
    // window shows it; a measurement's plot drawn as that window draws it.
    remote_.SetLibrary([&store] { return LibraryLocationFor({}, &store); },
                       [](const library::Measurement& m, bool svg) { return MeasurementPlot(m, svg); });
}

RemoteControl::~RemoteControl() {
    // Stops the listener directly: this class's Stop would also make or update the label in the
    // window's status bar.
    remote_.Stop();
}

void RemoteControl::AddMenuItem() {
    auto* setup = window_.findChild<QMenu*>("mnuSetup");
    if (setup == nullptr) {
        return;
    }
    // C, not R: "Standard Readings" in the same menu has R.
    QAction* item = setup->addAction("Remote &Control...");
    item->setObjectName("mnuRemoteControl");
    item->setToolTip("Let programs on this computer drive the meter through a local HTTP/JSON interface");
    connect(item, &QAction::triggered, this, &RemoteControl::ShowDialog);
}

void RemoteControl::StartFromSettings() {
    if (settings::ReadWholeNumber(store_, settings::kRemoteEnabled) == 0) {
        return;
    }
    // The stored text itself: one that is no port is said, not replaced by the default port.
    const std::string stored = settings::ReadSetting(store_, settings::kRemotePort);
    const std::optional<std::int32_t> port = WholeNumberValue(stored);
    std::string problem;
    if (!port || *port < 1 || *port > 65535) {
        problem = "the stored port \"" + stored + "\" is not a port number from 1 to 65535";
    } else if (std::string error; !Start(*port, error)) {
        problem = "it cannot listen: " + error;
    }
    if (problem.empty()) {
        return;
    }
    // Said where it is seen without holding the start-up: on standard error and in the
    // window's status line, until the user sets the remote control again.
    PrintMessage("the remote control is off: " + problem);
    ShowState("Remote control off: " + problem);
}

bool RemoteControl::Start(int port, std::string& error) {
    const bool started = remote_.Start(static_cast<quint16>(port), error);
    // Refreshed after a failure as well, so the line shows whether anything listens now.
    ShowState();
    return started;
}

void RemoteControl::Stop() {
    remote_.Stop();
    ShowState();
}

void RemoteControl::ShowState(const std::string& problem) {
    window_.SetRemoteState(remote_.listening() ? QString("Remote: 127.0.0.1:%1").arg(remote_.port())
                                               : QString::fromStdString(OneLine(problem)));
}

bool RemoteControl::Apply(bool enabled, int port) {
    if (!enabled) {
        // If it already listens at the chosen port, the listener is left alone and just the
        // settings are written.
        Stop();
    } else if (!remote_.listening() || remote_.port() != port) {
        std::string error;
        if (!Start(port, error)) {
            messages_.Show("The remote control cannot listen: " + error, MessageIcon::kExclamation);
            return false;
        }
    }
    // Reached only after success: a failed start returns above and keeps the stored choice as it
    // was.
    settings::WriteSetting(store_, settings::kRemoteEnabled, enabled ? "1" : "0");
    settings::WriteSetting(store_, settings::kRemotePort, std::to_string(port));
    return true;
}

void RemoteControl::ShowDialog() {
    const QString state = remote_.listening() ? QString("Listening at %1; the token is in %2.")
                                                    .arg(QString::fromStdString(remote_.addresses()))
                                                    .arg(QString::fromStdString(remote_.tokenPath()))
                                              : QString("Not listening.");
    // What runs now: a listener started for this run alone (--serve) shows as listening, and
    // OK without a change keeps it as it is and stores nothing.
    const bool shownEnabled =
        remote_.listening() || settings::ReadWholeNumber(store_, settings::kRemoteEnabled) != 0;
    const int shownPort =
        remote_.listening() ? remote_.port() : settings::ReadWholeNumber(store_, settings::kRemotePort);
    RemoteControlDialog dialog(shownEnabled, shownPort, state, &window_);
    dialog.apply = [this, shownEnabled, shownPort](bool enabled, int port) {
        return (enabled == shownEnabled && port == shownPort) || Apply(enabled, port);
    };
    dialog.exec();
}

}  // namespace qm::app
