#include "app/program/SingleInstance.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>
#include <string>

#include "common/ConsoleMessage.h"

namespace qm::app {

namespace {

QString DefaultLockPath() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QDir::tempPath();
    }
    return QDir(folder).filePath("quillon-meter.lock");
}

}  // namespace

SingleInstance::SingleInstance() : SingleInstance(DefaultLockPath()) {}

SingleInstance::SingleInstance(const QString& lockPath)
    : path_(lockPath), lock_(std::make_unique<QLockFile>(lockPath)) {
    lock_->setStaleLockTime(0);  // only a dead owner makes a lock stale
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::Acquire() {
    if (lock_->isLocked()) {
        return true;
    }
    if (lock_->tryLock(0)) {
        return true;
    }
    if (lock_->error() == QLockFile::LockFailedError) {
        return false;  // held by a living copy
    }
    PrintMessage(
        "the single-instance lock " + path_.toStdString() + " cannot be made (" +
        (lock_->error() == QLockFile::PermissionError ? "permission denied or no room" : "unknown error") +
        "); a second copy would not be noticed");
    return true;
}

}  // namespace qm::app
