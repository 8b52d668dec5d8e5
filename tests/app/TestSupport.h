#pragma once
// Shared pieces of the program's tests: an offscreen QApplication and reads of a store.

#include <QApplication>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "settings/SettingsStore.h"
#include "support/RecordingMessages.h"

namespace qm::app::test {

// Makes the one QApplication of the test process on the offscreen platform, with the
// user's folders pointed into a temporary folder.
QApplication& App();

// Reads of a stored key for assertions: the text, or "<none>" when the key does not exist.
std::string Stored(const settings::SettingsStore& store, std::string_view section, std::string_view key);
bool Has(const settings::SettingsStore& store, std::string_view section, std::string_view key);

using qm::test::RecordedMessage;
using qm::test::RecordingMessages;

}  // namespace qm::app::test
