/*
 * Turns settings text into a program name with an argument list, forms the web addresses and opens
 * a page through the caller's function. Stored commands pass through Setting and then Split, which
 * fills in the mixer number. An empty program or address tells the caller that there is nothing to
 * start or open.
 */
#include "app/window/ShellCommands.h"

#include "settings/SettingKeys.h"
#include "settings/SettingValues.h"

#include <QProcess>
#include <QStandardPaths>

#include "app/controls/Version.h"

#ifndef QM_VERSION_CHECK_URL
#define QM_VERSION_CHECK_URL ""
#endif
#ifndef QM_CONTACT_URL
#define QM_CONTACT_URL ""
#endif
#ifndef QM_HOME_URL
#define QM_HOME_URL ""
#endif

namespace qm::app {

namespace {

QString Setting(const settings::SettingsStore& store, const settings::SettingKey& key,
                std::string_view fallback) {
    return QString::fromStdString(settings::ReadSetting(store, key, fallback));
}

// "%1" is replaced after the split, so the number cannot shift argument boundaries: "alsamixer -c
// %1" with index 2 gives program alsamixer and arguments -c and 2. Blank text gives an empty
// program.
MixerCommand Split(const QString& commandLine, int mixerIndex) {
    QStringList parts = QProcess::splitCommand(commandLine);
    MixerCommand command;
    if (parts.isEmpty()) {
        return command;
    }
    for (QString& part : parts) {
        part.replace("%1", QString::number(mixerIndex));
    }
    command.program = parts.takeFirst();
    command.args = parts;
    return command;
}

}  // namespace

MixerCommand MixerCommandFor(const settings::SettingsStore& store, int osMajorVersion, bool output,
                             int mixerIndex) {
    // pavucontrol's tabs: 3 output devices, 4 input devices.
    const char* fallback = nullptr;
    // Only the defaults below 6 contain "%1"; the pavucontrol ones ignore the index.
    if (osMajorVersion >= 6) {
        fallback = output ? "pavucontrol --tab=3" : "pavucontrol --tab=4";
    } else {
        fallback = output ? "x-terminal-emulator -e alsamixer -c %1 -V playback"
                          : "x-terminal-emulator -e alsamixer -c %1 -V capture";
    }
    return Split(
        Setting(store, output ? settings::kOutputMixerCommand : settings::kInputMixerCommand, fallback),
        mixerIndex);
}

MixerCommand SystemInfoCommand(const settings::SettingsStore& store) {
    const QString configured = Setting(store, settings::kSystemInfoCommand, "");
    // A setting of spaces alone counts as unset and leads to the tool search below.
    if (!configured.trimmed().isEmpty()) {
        MixerCommand command = Split(configured, 0);
        if (!QStandardPaths::findExecutable(command.program).isEmpty()) {
            return command;
        }
        // A configured program that is not found ends here, without trying the known tools.
        return {};
    }
    // List order is the preference: the first tool found wins and gets no arguments.
    for (const char* tool : {"hardinfo2", "hardinfo", "kinfocenter", "gnome-system-monitor"}) {
        if (!QStandardPaths::findExecutable(tool).isEmpty()) {
            return {tool, {}};
        }
    }
    return {};
}

QString VersionCheckAddress() {
    return VersionCheckAddress(QM_VERSION_CHECK_URL);
}

QString VersionCheckAddress(const QString& base) {
    if (base.isEmpty()) {
        return {};
    }
    // The query is appended as it stands, so `base` must not carry one already. The version's
    // length is passed explicitly, so no terminating null is needed.
    return base + "?Version=" + QString::fromUtf8(kVersionNumber.data(), kVersionNumber.size());
}

QString ContactAddress() {
    return QM_CONTACT_URL;
}
QString HomeAddress() {
    return QM_HOME_URL;
}

void ShellOpen(UserMessages& messages, const std::function<bool(const QString&)>& openUrl,
               const QString& target, const char* what) {
    if (target.isEmpty()) {
        messages.Show(
            std::string("This copy of the program was built without the address of the ") + what + ".",
            MessageIcon::kInformation);
        return;
    }
    // An unset openUrl is tested first because calling an empty std::function throws; it gets the
    // same message as a failed call.
    if (!openUrl || !openUrl(target)) {
        messages.Show("Unable to execute command Error: no program to open " + target.toStdString() +
                          " could be started",
                      MessageIcon::kNone, MessageButtons::kOk);
    }
}

}  // namespace qm::app
