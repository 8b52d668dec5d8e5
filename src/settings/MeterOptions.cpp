/*
 * Keeps the meter's check boxes, the baseline levels in memory and the settings store in step.
 * Each click handler reads its box, updates the dependent control and stores the new state.
 * ApplyStoredOptions sets the boxes from the store and then runs the same handlers, so a restored
 * state and a click take one path.
 */
#include "settings/MeterOptions.h"

#include <cstdint>

#include "common/NumberText.h"
#include "settings/SettingKeys.h"
#include "settings/SettingValues.h"

namespace qm::settings {
namespace {

// A stored check-box state: 1 checked, 0 unchecked; any other text gives the key's default.
bool StoredCheckState(const SettingsStore& store, const SettingKey& key) {
    const std::int32_t state = ReadWholeNumber(store, key);
    if (state == 0 || state == 1) {
        return state == 1;
    }
    // Reached for a number such as 2; kAuto then counts as checked (default "1"), kBaseline as
    // unchecked (default "0").
    return WholeNumberValue(key.defaultText()) == 1;
}

}  // namespace

MeterOptions::MeterOptions(engine::MeterControls& controls, engine::BaselineState& baseline,
                           SettingsStore& store, UserMessages& messages)
    : controls_(controls), baseline_(baseline), store_(store), messages_(messages) {}

void MeterOptions::OnChkAutoClick() {
    const bool checked = controls_.chkAutoChecked();
    controls_.SetTxtFreqEnabled(!checked);
    WriteWholeNumber(store_, kAuto, checked ? 1 : 0);
}

void MeterOptions::OnChkBaselineClick() {
    const bool checked = controls_.chkBaselineChecked();
    baseline_.baselineApplied = checked ? 1 : 0;
    WriteNumberText(store_, kBaseline, baseline_.baselineApplied);
    // The levels are reloaded whether the box was checked or unchecked, replacing what the arrays
    // held.
    for (int i = 0; i < engine::kOrders; ++i) {
        baseline_.baselineThd[i] = ReadNumberAtStart(store_, ThdKey(i));
        baseline_.baselineDb[i] = ReadNumberAtStart(store_, DbKey(i));
    }
    controls_.SetCmdBaselineEnabled(!checked);
}

void MeterOptions::OnCmdBaselineClick() {
    // While a baseline is applied its levels stay fixed; a capture needs the box unchecked first.
    if (baseline_.baselineApplied != 0) {
        return;
    }
    for (int i = 0; i < engine::kOrders; ++i) {
        WriteNumberText(store_, ThdKey(i), baseline_.currentThd[i]);
        WriteNumberText(store_, DbKey(i), baseline_.currentDb[i]);
        baseline_.baselineThd[i] = baseline_.currentThd[i];
        baseline_.baselineDb[i] = baseline_.currentDb[i];
    }
    messages_.Show(kBaselineCapturedMessage, MessageIcon::kInformation, MessageButtons::kOk);
}

void MeterOptions::ApplyStoredOptions() {
    controls_.SetChkAutoChecked(StoredCheckState(store_, kAuto));
    OnChkAutoClick();

    const bool baselineOn = StoredCheckState(store_, kBaseline);
    // With both the stored state and the box off, the handler is skipped and the baseline arrays
    // are not loaded.
    if (baselineOn || controls_.chkBaselineChecked()) {
        controls_.SetChkBaselineChecked(baselineOn);
        OnChkBaselineClick();
    }
}

}  // namespace qm::settings
