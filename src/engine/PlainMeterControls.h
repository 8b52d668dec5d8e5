#pragma once
// A plain implementation of the meter's controls: texts, states, values and colours held in
// memory, with the contents a freshly started window shows. Used by the command-line
// analysis and by tests. Captions up to kReservedChars characters are stored without
// allocating.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/BaselineState.h"
#include "engine/MeterControls.h"

namespace qm::engine {

class PlainMeterControls : public MeterControls {
  public:
    static constexpr std::size_t kReservedChars = 64;
    // Back colour of a lamp that no block has set yet.
    static constexpr std::uint32_t kNoLampColor = 0xFFFFFFFFu;

    // Initial contents: txtFreq "1000" (disabled, since chkAuto starts checked), chkAuto and
    // chkMuteOutput checked, chkBaseline unchecked, bars 0, LblLevel "1", lblDACLevel "100",
    // every lbltest and lblDb "0", lblThd "0".
    PlainMeterControls();

    // Setter of a state the user changes.
    void SetChkMuteOutputChecked(bool checked) { chkMuteOutput_ = checked; }

    // Getters of what the engine writes.
    bool txtFreqEnabled() const { return txtFreqEnabled_; }
    bool cmdBaselineEnabled() const { return cmdBaselineEnabled_; }
    std::int32_t prgADCValue() const { return prgADC_; }
    std::string_view LblLevelCaption() const { return LblLevel_; }
    std::int32_t prgDACValue() const { return prgDAC_; }
    std::string_view lblDACLevelCaption() const { return lblDACLevel_; }
    std::uint32_t picLockedColor() const { return picLocked_; }
    std::uint32_t GenLockedColor() const { return GenLocked_; }

    // MeterControls
    std::string_view txtFreqText() const override { return txtFreq_; }
    void SetTxtFreqText(std::string_view text) override { txtFreq_.assign(text); }
    void SetTxtFreqEnabled(bool enabled) override { txtFreqEnabled_ = enabled; }
    bool chkAutoChecked() const override { return chkAuto_; }
    bool chkBaselineChecked() const override { return chkBaseline_; }
    void SetChkAutoChecked(bool checked) override { chkAuto_ = checked; }
    void SetChkBaselineChecked(bool checked) override { chkBaseline_ = checked; }
    void SetCmdBaselineEnabled(bool enabled) override { cmdBaselineEnabled_ = enabled; }
    bool chkMuteOutputChecked() const override { return chkMuteOutput_; }
    void SetPrgADCValue(std::int32_t value) override { prgADC_ = value; }
    void SetLblLevelCaption(std::string_view caption) override { LblLevel_.assign(caption); }
    void SetPrgDACValue(std::int32_t value) override { prgDAC_ = value; }
    void SetLblDACLevelCaption(std::string_view caption) override { lblDACLevel_.assign(caption); }
    void SetPicLockedColor(std::uint32_t rgb) override { picLocked_ = rgb; }
    void SetGenLockedColor(std::uint32_t rgb) override { GenLocked_ = rgb; }
    std::string_view lbltestCaption(int index) const override;
    void SetLbltestCaption(int index, std::string_view caption) override;
    std::string_view lblDbCaption(int index) const override;
    void SetLblDbCaption(int index, std::string_view caption) override;
    std::string_view lblThdCaption() const override { return lblThd_; }
    void SetLblThdCaption(std::string_view caption) override { lblThd_.assign(caption); }

  private:
    static std::string Reserved(std::string_view initial);

    std::string txtFreq_;
    bool txtFreqEnabled_ = false;
    bool chkAuto_ = true;
    bool chkBaseline_ = false;
    bool cmdBaselineEnabled_ = true;
    bool chkMuteOutput_ = true;
    std::int32_t prgADC_ = 0;
    std::string LblLevel_;
    std::int32_t prgDAC_ = 0;
    std::string lblDACLevel_;
    std::uint32_t picLocked_ = kNoLampColor;
    std::uint32_t GenLocked_ = kNoLampColor;
    std::array<std::string, kOrders> lbltest_;
    std::array<std::string, kOrders> lblDb_;
    std::string lblThd_;
};

}  // namespace qm::engine
