/*
 * Keeps two check boxes, the baseline state and the settings store in step. The check-box handlers
 * read the box itself, so it must have its new state before they run; start-up sets the box and
 * then calls the same handler as a click. A new baseline can be captured only while none is
 * applied.
 */
#include "app/meter/MeterOptions.h"

#include <cstdint>

#include "common/NumberText.h"
#include "settings/SettingKeys.h"
#include "settings/SettingValues.h"

namespace qm::app {
namespace {

// A stored check-box state: 1 checked, 0 unchecked; any other text gives the key's default.
bool StoredCheckState(const settings::SettingsStore& store, const settings::SettingKey& key) {
    const std::int32_t state = settings::ReadWholeNumber(store, key);
    if (state == 0 || state == 1) {
        return state == 1;
    }
    // The default is text too and counts as checked only when it reads as 1.
    return WholeNumberValue(key.defaultText()) == 1;
}

}  // namespace

MeterOptions::MeterOptions(engine::MeterControls& controls, engine::BaselineState& baseline,
                           settings::SettingsStore& store, UserMessages& messages)
    : controls_(controls), baseline_(baseline), store_(store), messages_(messages) {}

void MeterOptions::OnChkAutoClick() {
    const bool checked = controls_.chkAutoChecked();
    controls_.SetTxtFreqEnabled(!checked);
    settings::WriteWholeNumber(store_, settings::kAuto, checked ? 1 : 0);
}

void MeterOptions::OnChkBaselineClick() {
    const bool checked = controls_.chkBaselineChecked();
    baseline_.baselineApplied = checked ? 1 : 0;
    settings::WriteNumberText(store_, settings::kBaseline, baseline_.baselineApplied);
    // The values are loaded again on switching off as well as on, replacing those in memory.
    for (int i = 0; i < engine::kOrders; ++i) {
        baseline_.baselineThd[i] = settings::ReadNumberAtStart(store_, settings::ThdKey(i));
        baseline_.baselineDb[i] = settings::ReadNumberAtStart(store_, settings::DbKey(i));
    }
    controls_.SetCmdBaselineEnabled(!checked);
}

void MeterOptions::OnCmdBaselineClick() {
    if (baseline_.baselineApplied != 0) {
        return;
    }
    // Store and memory get the same readings, because applying the baseline later loads it from
    // the store.
    for (int i = 0; i < engine::kOrders; ++i) {
        settings::WriteNumberText(store_, settings::ThdKey(i), baseline_.currentThd[i]);
        settings::WriteNumberText(store_, settings::DbKey(i), baseline_.currentDb[i]);
        baseline_.baselineThd[i] = baseline_.currentThd[i];
        baseline_.baselineDb[i] = baseline_.currentDb[i];
    }
    messages_.Show(kBaselineCapturedMessage, MessageIcon::kInformation, MessageButtons::kOk);
}

void MeterOptions::ApplyStoredOptions() {
    controls_.SetChkAutoChecked(StoredCheckState(store_, settings::kAuto));
    // MeterPage runs the handler only on the user's clicks, so setting the box from code needs
    // this call.
    OnChkAutoClick();

    const bool baselineOn = StoredCheckState(store_, settings::kBaseline);
    // Only the case with both states off is skipped; baselineApplied and the stored setting then
    // stay as they are.
    if (baselineOn || controls_.chkBaselineChecked()) {
        controls_.SetChkBaselineChecked(baselineOn);
        OnChkBaselineClick();
    }
}

}  // namespace qm::app
