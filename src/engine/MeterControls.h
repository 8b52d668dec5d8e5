#pragma once
// The window's controls that the measurement engine and its option handlers read and write.
// The Qt main window implements this; tests and the command-line analysis use
// PlainMeterControls. All calls come from the window's thread. Texts passed in are only
// valid during the call.

#include <cstdint>
#include <string_view>

namespace qm::engine {

// Back colours of the lock lamps, 0xRRGGBB.
inline constexpr std::uint32_t kLampGreen = 0x00FF00;
inline constexpr std::uint32_t kLampRed = 0xFF0000;

class MeterControls {
  public:
    virtual ~MeterControls() = default;

    // "Setup Frequency" frame.
    virtual std::string_view txtFreqText() const = 0;
    virtual void SetTxtFreqText(std::string_view text) = 0;
    virtual void SetTxtFreqEnabled(bool enabled) = 0;
    virtual bool chkAutoChecked() const = 0;
    virtual bool chkBaselineChecked() const = 0;
    // Set the check boxes' state from the program (start-up). Setting a state does not run
    // the click handling: the caller runs it, as the window does for the user's clicks.
    virtual void SetChkAutoChecked(bool checked) = 0;
    virtual void SetChkBaselineChecked(bool checked) = 0;
    virtual void SetCmdBaselineEnabled(bool enabled) = 0;

    // "Levels" frame. Bar values are sample levels 0..32760.
    virtual bool chkMuteOutputChecked() const = 0;
    virtual void SetPrgADCValue(std::int32_t value) = 0;
    virtual void SetLblLevelCaption(std::string_view caption) = 0;
    virtual void SetPrgDACValue(std::int32_t value) = 0;
    virtual void SetLblDACLevelCaption(std::string_view caption) = 0;

    // Lock lamps on both tabs, back colour 0xRRGGBB.
    virtual void SetPicLockedColor(std::uint32_t rgb) = 0;
    virtual void SetGenLockedColor(std::uint32_t rgb) = 0;

    // "Measurements" and "THD %" frames; index 0..7 is order 1..8 (harmonic 2..9).
    virtual std::string_view lbltestCaption(int index) const = 0;
    virtual void SetLbltestCaption(int index, std::string_view caption) = 0;
    virtual std::string_view lblDbCaption(int index) const = 0;
    virtual void SetLblDbCaption(int index, std::string_view caption) = 0;
    virtual std::string_view lblThdCaption() const = 0;
    virtual void SetLblThdCaption(std::string_view caption) = 0;
};

}  // namespace qm::engine
