/*
 * Turns settings files and sound devices into lock files, so that a second copy of the program
 * notices the first. A settings path or device identifier is hashed into a lock name, and
 * SingleInstance holds one such lock for as long as it lives. DeviceLocks keeps a set of them and
 * changes it as a whole: new locks are gathered first, and the held set is altered only once all
 * of them have been obtained.
 */
#include "app/program/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <algorithm>
#include <string>

#include "common/ConsoleMessage.h"

#include "common/DeviceGuid.h"
#include "settings/QtSettingsStore.h"

namespace qm::app {

namespace {

// Keeps 16 hex digits, the first 64 bits of the SHA-256 sum. The name stays short and has no
// slash, whatever the path or identifier contains.
QString Hash(const QString& text) {
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

// Where the file `path` is: a link's target when it exists, else its folder's canonical path
// (where the folder exists) with its name.
QString PlaceOf(const QString& path) {
    const QFileInfo info(path);
    // The canonical path is empty while the file does not exist. With /a a link to /b, a missing
    // /a/x.ini still gives /b/x.ini through its folder, the same answer as once it has been saved,
    // so the lock name does not change between the first run and the next.
    if (const QString canonical = info.canonicalFilePath(); !canonical.isEmpty()) {
        return canonical;
    }
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? info.absolutePath() : folder) + "/" + info.fileName();
}

}  // namespace

QString SingleInstance::RuntimeFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder.isEmpty() ? QDir::tempPath() : folder;
}

QString SingleInstance::SettingsLockPath(const std::string& settingsFile, const QString& folder) {
    const std::string file = settingsFile.empty() ? settings::QtSettingsStore::UserFilePath() : settingsFile;
    return QDir(folder).filePath("quillon-meter-settings-" + Hash(PlaceOf(QString::fromStdString(file))) +
                                 ".lock");
}

SingleInstance::SingleInstance(const QString& lockPath)
    : path_(lockPath), lock_(std::make_unique<QLockFile>(lockPath)) {
    lock_->setStaleLockTime(0);  // only a dead owner makes a lock stale
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::Acquire() {
    // QLockFile must not be locked twice by one object, so a repeated call answers from its state.
    if (lock_->isLocked()) {
        return true;
    }
    // A timeout of 0 tries once and does not wait for the other copy to end.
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
    // True here without a lock being held: a later call finds isLocked() false, tries again and
    // may warn again.
    return true;
}

DeviceLocks::DeviceLocks(QString folder) : folder_(std::move(folder)) {}

DeviceLocks::~DeviceLocks() = default;

QString DeviceLocks::DeviceLockPath(const std::string& guid, const QString& folder) {
    return QDir(folder).filePath("quillon-meter-device-" + Hash(QString::fromStdString(guid)) + ".lock");
}

bool DeviceLocks::Hold(const std::vector<std::string>& devices) {
    static const std::string kBuiltInOutput = DeviceGuid(kLoopbackOutputName);
    static const std::string kBuiltInInput = DeviceGuid(kLoopbackInputName);
    std::map<std::string, std::unique_ptr<SingleInstance>> taken;  // locks new to this call
    for (const std::string& device : devices) {
        // A device in held_ must be skipped: a second lock object on its file would be refused by
        // this very process. The test on `taken` does the same for a device listed twice, such as
        // one used for both output and input.
        if (device.empty() || device == kBuiltInOutput || device == kBuiltInInput || held_.contains(device) ||
            taken.contains(device)) {
            continue;
        }
        auto lock = std::make_unique<SingleInstance>(DeviceLockPath(device, folder_));
        if (!lock->Acquire()) {
            return false;  // the locks taken now are given back as `taken` goes
        }
        taken.emplace(device, std::move(lock));
    }
    // The locks of devices no longer open are given back.
    std::erase_if(held_, [&devices](const auto& entry) {
        return std::find(devices.begin(), devices.end(), entry.first) == devices.end();
    });
    // Moves the entries over without making the locks anew. No key is in both maps, since held
    // devices were skipped above, so nothing stays behind in `taken` to be released.
    held_.merge(taken);
    return true;
}

}  // namespace qm::app
