#pragma once
// Makes a run of settings writes one write on disk: for the lifetime of the object the
// store's writes are kept together and go to disk when it ends, all or nothing. Saves that
// rewrite a whole section (delete, then write every key again) use it so that a program
// killed half-way leaves the previous section intact, and pay for one file write instead
// of one per key. A group must not span a return to the event loop (the file store's
// QSettings may write pending changes from there).

#include "settings/SettingsStore.h"

namespace qm::settings {

class SettingsWriteGroup {
  public:
    explicit SettingsWriteGroup(SettingsStore& store) : store_(store) { store_.BeginWrites(); }
    ~SettingsWriteGroup() { store_.EndWrites(); }
    SettingsWriteGroup(const SettingsWriteGroup&) = delete;
    SettingsWriteGroup& operator=(const SettingsWriteGroup&) = delete;

  private:
    SettingsStore& store_;
};

}  // namespace qm::settings
