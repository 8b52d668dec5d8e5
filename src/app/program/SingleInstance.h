#pragma once
// The single-instance rule, as lock files in the user's runtime folder held while the program
// runs: one per settings file (two copies on one file would save over each other's settings)
// and one per sound device a run opens (two copies playing and capturing through one card
// would spoil each other's readings). The built-in loopback card is private to each run and
// takes no lock, so runs of one user with settings files of their own on it go side by side.
// A lock left by a program that has died is taken over.

#include <QString>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QLockFile;

namespace qm::app {

class SingleInstance {
  public:
    // The lock file `lockPath`: SettingsLockPath for a run's settings file.
    explicit SingleInstance(const QString& lockPath);
    ~SingleInstance();

    // True when this copy holds the lock (now or already); false when another copy does.
    // A lock file that cannot be made at all (a full disk, a folder that cannot be written)
    // proves nothing about another copy: the program runs, with a warning on standard error.
    bool Acquire();

    // "quillon-meter-settings-HASH.lock" in `folder` for the settings file `settingsFile` (the
    // user's own store when empty): HASH stands for the settings file's
    // place (its folder's canonical path and its name, or a link's target), so that every
    // name of one file gives one lock.
    static QString SettingsLockPath(const std::string& settingsFile, const QString& folder = RuntimeFolder());
    // $XDG_RUNTIME_DIR, or the temporary folder without one.
    static QString RuntimeFolder();

  private:
    QString path_;
    std::unique_ptr<QLockFile> lock_;
};

// The locks of the sound devices a run has open, by their identifiers.
class DeviceLocks {
  public:
    explicit DeviceLocks(QString folder = SingleInstance::RuntimeFolder());
    ~DeviceLocks();

    // Holds the locks of `devices` (empty identifiers and the built-in card's are skipped)
    // and gives back those of devices no longer among them. False when another copy holds
    // one of them: the locks held before stay as they were.
    bool Hold(const std::vector<std::string>& devices);

    // "quillon-meter-device-HASH.lock" in `folder` for the device `guid`.
    static QString DeviceLockPath(const std::string& guid, const QString& folder);

  private:
    QString folder_;
    std::map<std::string, std::unique_ptr<SingleInstance>> held_;
};

}  // namespace qm::app
