#pragma once
// Where a level dialog opens and how its position is kept: the stored position (in twips) by
// the dialog's name, converted at the screen's dots per inch.

#include <string_view>

#include "settings/SettingsStore.h"

class QWidget;

namespace qm::levels {

// Moves the dialog, sized already, to its stored position (centred when there is none).
void PlaceDialog(QWidget& dialog, const settings::SettingsStore& store, std::string_view name);
void SaveDialogPlace(const QWidget& dialog, settings::SettingsStore& store, std::string_view name);

}  // namespace qm::levels
