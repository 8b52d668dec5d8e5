/*
 * Finds the help folder and builds file addresses into it, taking the presence of index.html as
 * the sign that a folder holds the help.
 */
#include "app/window/HelpPages.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "audio/EndpointLibraryLoader.h"
#include "audio/frmDevices.h"
#include "errorlog/frmError.h"

namespace qm::app {

QString HelpFolderOf(const QString& programFolder) {
    const QDir program(programFolder);
    const QString beside = program.filePath("help");
    // cleanPath folds the "..": a program in /opt/x/bin gives a folder under /opt/x/share.
    const QString installed = QDir::cleanPath(program.filePath(kInstalledHelpFolder));
    for (const QString& folder : {beside, installed}) {
        if (QFileInfo::exists(QDir(folder).filePath("index.html"))) {
            return folder;
        }
    }
    return beside;
}

QString HelpFolder() {
    return HelpFolderOf(QString::fromStdString(audio::ProgramFolder()));
}

QString HelpContextUrl(int context) {
    QString page = "index.html";
    QString anchor;
    if (context == audio::kDeviceDialogHelpContext) {
        page = "devices.html";
    } else if (context == errorlog::kFatalErrorHelpContext) {
        page = "error.html";
    }
    // The contents page gets no anchor; if the device dialog's context were 7, the address would
    // end in devices.html#context-7.
    if (page != "index.html") {
        anchor = QString("context-%1").arg(context);
    }
    QUrl url = QUrl::fromLocalFile(QDir(HelpFolder()).filePath(page));
    if (!anchor.isEmpty()) {
        url.setFragment(anchor);
    }
    return url.toString();
}

}  // namespace qm::app
