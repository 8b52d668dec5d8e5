#pragma once
// The meter's two options and their settings: automatic frequency (chkAuto) and the
// baseline (chkBaseline "Apply Baseline", cmdBaseline "Set Baseline"). The window calls the
// click handlers for the user's clicks and ApplyStoredOptions once while it loads. The
// baseline changes only the THD readings; the dB readings are shown as measured. Window's
// thread only, between blocks.

#include <string_view>

#include "common/UserMessages.h"
#include "engine/BaselineState.h"
#include "engine/MeterControls.h"
#include "settings/SettingsStore.h"

namespace qm::app {

inline constexpr std::string_view kBaselineCapturedMessage = "Baseline calculations captured";

class MeterOptions {
  public:
    // Borrows all four; they must outlive this object.
    MeterOptions(engine::MeterControls& controls, engine::BaselineState& baseline,
                 settings::SettingsStore& store, UserMessages& messages);

    // chkAuto was clicked: txtFreq is disabled while automatic frequency is on, and "Auto" is
    // stored as "1" or "0".
    void OnChkAutoClick();

    // chkBaseline was clicked: baselineApplied follows the check box and is stored as " 1" or
    // " 0"; the stored baseline values are loaded again ("THD i", "DB i"; 0 when missing or
    // not a number); "Set Baseline" is enabled only while the baseline is not applied.
    void OnChkBaselineClick();

    // cmdBaseline was clicked: the latest published readings become the baseline and are
    // stored as "THD i" and "DB i", then the user is told once. Does nothing while the
    // baseline is applied (the button is disabled then).
    void OnCmdBaselineClick();

    // Start-up: chkAuto and chkBaseline take the stored "Auto" and "Baseline" states (the key's
    // default when the stored text is not 0 or 1), and their click handling runs as for a
    // user's click. The automatic-frequency handling always runs, so txtFreq's state never
    // depends on how the window was built; the baseline handling runs when the box turns on or
    // changes, so the stored baseline values are loaded only when they are applied.
    void ApplyStoredOptions();

  private:
    engine::MeterControls& controls_;
    engine::BaselineState& baseline_;
    settings::SettingsStore& store_;
    UserMessages& messages_;
};

}  // namespace qm::app
