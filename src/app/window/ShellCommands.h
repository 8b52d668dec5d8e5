#pragma once
// The small commands behind the menus: the system mixer's command line, the web addresses
// of this build and the shell's "open" of a page. Programs are started with an argument
// list, never through a shell.

#include <QString>
#include <QStringList>
#include <functional>

#include "common/UserMessages.h"
#include "settings/SettingsStore.h"

namespace qm::app {

struct MixerCommand {
    QString program;
    QStringList args;
};

// The system mixer for the output (playback) or the input (recording) side. The command is
// the setting "Settings"/"Output Mixer Command" or "Input Mixer Command"; its default opens
// the sound server's volume control on its device tab on systems of major version 6 or
// above, and the ALSA mixer in a terminal on the card `mixerIndex` below 6. A "%1" in the
// command stands for `mixerIndex`.
MixerCommand MixerCommandFor(const settings::SettingsStore& store, int osMajorVersion, bool output,
                             int mixerIndex);

// The system-information tool: the setting "Settings"/"System Info Command", or the first
// known tool found on the search path; an empty program when there is none.
MixerCommand SystemInfoCommand(const settings::SettingsStore& store);

// Addresses fixed when the program is built; empty when the build has none.
QString VersionCheckAddress();  // with "?Version=2.3.1"
// `base` + "?Version=" + the version; empty when `base` is.
QString VersionCheckAddress(const QString& base);
QString ContactAddress();
QString HomeAddress();

// Opens `target` in the user's browser. An empty target (a build without that address)
// gets a message naming `what`; a failing shell call gets "Unable to execute command
// Error: " and its description.
void ShellOpen(UserMessages& messages, const std::function<bool(const QString&)>& openUrl,
               const QString& target, const char* what);

}  // namespace qm::app
