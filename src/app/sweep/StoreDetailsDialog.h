#pragma once
// The small dialog before a window stores what it measured in the library: the
// measurement's name, the device under test's serial and notes, all optional. Window
// thread only.

#include <optional>
#include <string>

class QWidget;

namespace qm::app {

struct StoreDetails {
    std::string name;
    std::string dutSerial;
    std::string notes;
};

// What the person entered, or nothing when the dialog was cancelled.
std::optional<StoreDetails> AskStoreDetails(QWidget* parent, const StoreDetails& defaults = {});

}  // namespace qm::app
