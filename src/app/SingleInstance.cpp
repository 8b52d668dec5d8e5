/*
 * Holds a lock file for the object's lifetime, so a second instance using the same path fails to
 * acquire it.
 */
#include "app/SingleInstance.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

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

SingleInstance::SingleInstance(const QString& lockPath) : lock_(std::make_unique<QLockFile>(lockPath)) {
    lock_->setStaleLockTime(0);  // only a dead owner makes a lock stale
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::Acquire() {
    // QLockFile forbids locking twice without unlocking, so a repeated call answers from the held
    // lock.
    if (lock_->isLocked()) {
        return true;
    }
    // Zero wait: returns false at once when another owner holds the file or it cannot be created.
    return lock_->tryLock(0);
}

}  // namespace qm::app
