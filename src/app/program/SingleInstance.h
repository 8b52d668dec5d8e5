#pragma once
// The single-instance rule: a lock file in the user's runtime folder, held while the
// program runs. A lock left by a program that has died is taken over.

#include <QString>
#include <memory>

class QLockFile;

namespace qm::app {

class SingleInstance {
  public:
    // The lock file "quillon-meter.lock" in $XDG_RUNTIME_DIR (or the temporary folder).
    SingleInstance();
    explicit SingleInstance(const QString& lockPath);
    ~SingleInstance();

    // True when this copy holds the lock (now or already); false when another copy does.
    // A lock file that cannot be made at all (a full disk, a folder that cannot be written)
    // proves nothing about another copy: the program runs, with a warning on standard error.
    bool Acquire();

  private:
    QString path_;
    std::unique_ptr<QLockFile> lock_;
};

}  // namespace qm::app
