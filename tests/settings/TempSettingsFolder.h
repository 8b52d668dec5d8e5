/*
 * Creates a temporary directory with a home and a config subfolder, points the two environment
 * variables at them, and puts the earlier values back on destruction. The environment belongs to
 * the whole process, so objects whose lifetimes overlap must end in reverse order of creation.
 */
#pragma once
// A temporary folder for settings files, with HOME and XDG_CONFIG_HOME pointed into it for
// the test's lifetime so that nothing touches the real user's configuration.

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <optional>
#include <string>

namespace qm::settings {

class TempSettingsFolder {
  public:
    TempSettingsFolder() {
        // The old values must be read before setenv replaces them, or there would be nothing to
        // restore.
        Remember("HOME", oldHome_);
        Remember("XDG_CONFIG_HOME", oldConfig_);
        QDir(dir_.path()).mkpath(QStringLiteral("home"));
        QDir(dir_.path()).mkpath(QStringLiteral("config"));
        setenv("HOME", (dir_.path() + QStringLiteral("/home")).toLocal8Bit().constData(), 1);
        setenv("XDG_CONFIG_HOME", (dir_.path() + QStringLiteral("/config")).toLocal8Bit().constData(), 1);
    }
    ~TempSettingsFolder() {
        Restore("HOME", oldHome_);
        Restore("XDG_CONFIG_HOME", oldConfig_);
    }
    TempSettingsFolder(const TempSettingsFolder&) = delete;
    TempSettingsFolder& operator=(const TempSettingsFolder&) = delete;

    std::string Path(const std::string& name) const {
        return (dir_.path() + QStringLiteral("/")).toStdString() + name;
    }

  private:
    static void Remember(const char* name, std::optional<std::string>& old) {
        if (const char* value = std::getenv(name)) {
            old = value;
        }
    }
    static void Restore(const char* name, const std::optional<std::string>& old) {
        // No stored value means the variable did not exist before, which differs from an empty
        // one, so it is removed again.
        if (old) {
            setenv(name, old->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

    QTemporaryDir dir_;
    std::optional<std::string> oldHome_;
    std::optional<std::string> oldConfig_;
};

}  // namespace qm::settings
