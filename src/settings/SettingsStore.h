#pragma once
// The per-user settings store as plain C++ callers see it: text values addressed by
// (section, key) under the application's name. Values come back exactly as stored; a read
// never creates a key. Called from the window's thread.

#include <string>
#include <string_view>

namespace qm::settings {

class SettingsStore {
  public:
    virtual ~SettingsStore() = default;
    // The stored value, or `defaultValue` when the key does not exist.
    virtual std::string GetSetting(std::string_view section, std::string_view key,
                                   std::string_view defaultValue) const = 0;
    // Stores the value; it is on disk when this returns (outside a write group).
    virtual void SaveSetting(std::string_view section, std::string_view key, std::string_view value) = 0;
    // Removes the section with all its keys.
    virtual void DeleteSetting(std::string_view section) = 0;

    // Writes and deletions between BeginWrites and the matching EndWrites reach the disk
    // together at EndWrites: all of them, or none when the program dies before. Reads see
    // them at once. Pairs may nest; only the outermost EndWrites writes. Use
    // SettingsWriteGroup rather than calling these directly. A store without a disk keeps
    // the default, which does nothing.
    virtual void BeginWrites() {}
    virtual void EndWrites() {}
};

}  // namespace qm::settings
