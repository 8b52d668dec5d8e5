#pragma once
// The program's settings store: one INI file per user, in the form QSettings reads (QSettings
// reads it; the store writes it). Every value comes back byte for byte as it was stored,
// across restarts; a write is on disk (through SafeFileWriter: a temporary file, synced and
// renamed over the old one) when SaveSetting returns, or at the end of its write group (a
// write that changes nothing leaves the file as it is), so a
// program killed during a write leaves the previous file whole and nothing beside it.
//
// A symbolic link is followed: its target is the file read and written. A file found
// damaged at opening is moved aside (same name + ".damaged") and the store
// starts empty, as on a first start. A path that is not a regular file (a folder, a device),
// or a file that cannot be read, is reported on standard error and left alone: the values of
// that run are kept in memory only. Used from the window's thread only.

#include <memory>
#include <string>
#include <string_view>

#include "settings/SettingsStore.h"

namespace qm::settings {

class QtSettingsStore final : public SettingsStore {
  public:
    // The user's store, UserFilePath().
    QtSettingsStore();
    // The store kept in `filePath` (tests, the headless run's --settings option). The folder
    // is created with the first write.
    explicit QtSettingsStore(const std::string& filePath);
    ~QtSettingsStore() override;
    QtSettingsStore(const QtSettingsStore&) = delete;
    QtSettingsStore& operator=(const QtSettingsStore&) = delete;

    // <user's configuration folder>/Tarvi Digital Quillon Meter.ini; the configuration
    // folder is $XDG_CONFIG_HOME when it is an absolute path, else HomeFolder()/.config.
    static std::string UserFilePath();
    static std::string ConfigFolder();
    // $HOME when it is an absolute path, else the user's home from the password database;
    // empty when neither is known.
    static std::string HomeFolder();
    // Why `filePath` cannot be the store (it is a folder, a device, another user's link, ...,
    // or with `folderMustExist` a path in a folder that is missing, as a path the user named
    // must not make folders); empty when it can (also when it does not exist yet). Looks
    // only, changes nothing.
    static std::string UnusableReason(const std::string& filePath, bool folderMustExist = false);

    std::string GetSetting(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const override;
    // Throws std::invalid_argument for an empty section or key. A write that cannot be put on
    // disk raises nothing: the value is kept for this run, writeFailed() turns true and one
    // warning goes to standard error.
    void SaveSetting(std::string_view section, std::string_view key, std::string_view value) override;
    void DeleteSetting(std::string_view section) override;
    void BeginWrites() override;
    void EndWrites() override;

    std::string filePath() const;
    // Where a damaged file found at opening was moved to; empty when there was none.
    std::string damagedFilePath() const;
    // True when the last write or deletion could not be put on disk.
    bool writeFailed() const;

  private:
    struct Data;
    std::unique_ptr<Data> data_;
};

}  // namespace qm::settings
