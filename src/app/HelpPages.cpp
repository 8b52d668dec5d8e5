/*
 * Turns a help context number into a file URL by choosing a page and an optional anchor, then
 * resolving the page against the running program's own folder.
 */
#include "app/HelpPages.h"

#include <QCoreApplication>
#include <QDir>
#include <QUrl>

namespace qm::app {

QString HelpFolder() {
    return QDir(QCoreApplication::applicationDirPath()).filePath("help");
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
    // The anchor is set as the fragment, because a # inside the local path would be encoded as
    // part of the file name.
    if (!anchor.isEmpty()) {
        url.setFragment(anchor);
    }
    return url.toString();
}

}  // namespace qm::app
