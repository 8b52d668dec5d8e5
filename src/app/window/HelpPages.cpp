#include "app/window/HelpPages.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "audio/EndpointLibrary.h"

namespace qm::app {

QString HelpFolderOf(const QString& programFolder) {
    const QDir program(programFolder);
    const QString beside = program.filePath("help");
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
    switch (context) {
        case kHelpContextDevices:
            page = "devices.html";
            anchor = "context-302";
            break;
        case kHelpContextFatalError:
            page = "error.html";
            anchor = "context-305";
            break;
        default:
            break;
    }
    QUrl url = QUrl::fromLocalFile(QDir(HelpFolder()).filePath(page));
    if (!anchor.isEmpty()) {
        url.setFragment(anchor);
    }
    return url.toString();
}

}  // namespace qm::app
