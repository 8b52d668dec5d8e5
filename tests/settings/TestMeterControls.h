/*
 * Holds the meter's controls in public fields behind the MeterControls interface, and keeps a list
 * of the messages shown. A test sets fields as a user would set controls, runs the code under test
 * through the interface, and then inspects the fields and the list. Setters just assign, so
 * changing a value triggers no further handler.
 */
#pragma once
// The meter's controls as plain fields, and a message box that records what it was asked to
// show, for the tests of the option handlers.

#include <array>
#include <string>
#include <vector>

#include "common/UserMessages.h"
#include "engine/MeterControls.h"

namespace qm::settings {

// Some controls can be set but not read through the interface, such as the progress values and
// colours; tests read their fields directly.
class TestMeterControls final : public engine::MeterControls {
  public:
    std::string txtFreq = "1000";
    bool txtFreqEnabled = true;
    bool chkAuto = false;
    bool chkBaseline = false;
    bool cmdBaselineEnabled = true;
    bool chkMuteOutput = false;
    std::int32_t prgADC = 0;
    std::int32_t prgDAC = 0;
    std::string lblLevel = "1";
    std::string lblDACLevel = "100";
    std::uint32_t picLocked = 0;
    std::uint32_t genLocked = 0;
    // The eight captions start as "0", so a test that expects "0" after a reset should first store
    // something else.
    std::array<std::string, 8> lbltest{"0", "0", "0", "0", "0", "0", "0", "0"};
    std::array<std::string, 8> lblDb{"0", "0", "0", "0", "0", "0", "0", "0"};
    std::string lblThd = "0";

    // The view points into the field, so it must not be kept across a change of the text. The
    // other caption getters work the same way.
    std::string_view txtFreqText() const override { return txtFreq; }
    void SetTxtFreqText(std::string_view text) override { txtFreq = text; }
    void SetTxtFreqEnabled(bool enabled) override { txtFreqEnabled = enabled; }
    bool chkAutoChecked() const override { return chkAuto; }
    bool chkBaselineChecked() const override { return chkBaseline; }
    void SetChkAutoChecked(bool checked) override { chkAuto = checked; }
    void SetChkBaselineChecked(bool checked) override { chkBaseline = checked; }
    void SetCmdBaselineEnabled(bool enabled) override { cmdBaselineEnabled = enabled; }
    bool chkMuteOutputChecked() const override { return chkMuteOutput; }
    void SetPrgADCValue(std::int32_t value) override { prgADC = value; }
    void SetLblLevelCaption(std::string_view caption) override { lblLevel = caption; }
    void SetPrgDACValue(std::int32_t value) override { prgDAC = value; }
    void SetLblDACLevelCaption(std::string_view caption) override { lblDACLevel = caption; }
    void SetPicLockedColor(std::uint32_t rgb) override { picLocked = rgb; }
    void SetGenLockedColor(std::uint32_t rgb) override { genLocked = rgb; }
    // The checked at() throws std::out_of_range for an index outside 0 to 7. A negative index
    // converts to a huge unsigned one and throws too.
    std::string_view lbltestCaption(int index) const override { return lbltest.at(index); }
    void SetLbltestCaption(int index, std::string_view caption) override { lbltest.at(index) = caption; }
    std::string_view lblDbCaption(int index) const override { return lblDb.at(index); }
    void SetLblDbCaption(int index, std::string_view caption) override { lblDb.at(index) = caption; }
    std::string_view lblThdCaption() const override { return lblThd; }
    void SetLblThdCaption(std::string_view caption) override { lblThd = caption; }
};

// Answers at once, so code that asks the user something runs through without a window, and it
// always takes the path for OK.
class RecordingMessages final : public UserMessages {
  public:
    struct Shown {
        std::string text;
        MessageIcon icon;
        MessageButtons buttons;
        std::string title;
    };
    std::vector<Shown> shown;

    using UserMessages::Show;
    MessageAnswer Show(std::string_view text, MessageIcon icon, MessageButtons buttons,
                       std::string_view title) override {
        // The views are copied into strings because the caller's text may be gone by the time the
        // test looks at the list. Entries stay in the order shown.
        shown.push_back({std::string(text), icon, buttons, std::string(title)});
        return MessageAnswer::kOk;
    }
};

}  // namespace qm::settings
