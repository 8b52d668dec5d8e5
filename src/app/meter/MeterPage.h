#pragma once
// The meter page of the main window: the expected frequency and the meter's options, the
// THD and the harmonics, the input and output levels and the lamps. It is the engine's view:
// the engine writes the readings through MeterControls during every block, and the widgets
// show them at most ten times a second, so that a block costs no repaint. Reads see the
// written values at once. Window thread only.

#include <QElapsedTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/BaselineState.h"
#include "engine/MeterControls.h"

class QCheckBox;
class QGridLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace qm::app {

class LampWidget;
class MeterOptions;
class ImdFrame;
class StandardReadingsFrame;

class MeterPage : public QWidget, public engine::MeterControls {
  public:
    explicit MeterPage(QWidget* parent = nullptr);

    // The handlers of chkAuto, chkBaseline and cmdBaseline; none until the store is open.
    // Not owned.
    void SetOptions(MeterOptions* options) { options_ = options; }
    // The generator page's lock lamp, which shows the same lock as picLocked. Not owned.
    void SetGenLockedLamp(LampWidget* lamp) { genLockedLamp_ = lamp; }
    // The "Gen On" lamp: green while the generator plays.
    void SetGenOnColor(std::uint32_t rgb);

    // What cmdPrint ("&Print") does; the button is disabled while there is nothing.
    void SetPrintCommand(std::function<void()> print);
    QPushButton* cmdPrint() const { return cmdPrint_; }

    void SetChkMuteOutputChecked(bool checked);
    bool locked() const { return lockedColor_ == engine::kLampGreen; }
    const std::string& levelCaption() const { return lblLevel_.text; }
    const std::string& dacLevelCaption() const { return lblDACLevel_.text; }

    // The note beside the THD box while the meter's tone lies between the even bins of its
    // block: what the leakage (about `leakagePercent` of THD) does to the readings, and, when
    // `offer` is set, the button that puts the generator's tones on the bins. 0 hides it.
    void ShowMeterBinNote(double leakagePercent, bool offer);
    // What the note's button does.
    void SetMeterBinsCommand(std::function<void()> command) { meterBinsCommand_ = std::move(command); }
    void SetMeterBinOffer(bool offer);
    bool meterBinNoteShown() const;

    // The standard readings under the meter's frames, with the analysis that feeds them.
    StandardReadingsFrame& standardReadings() { return *standardReadings_; }
    // The intermodulation readings, shown while the generator plays a two-tone signal.
    ImdFrame& imdFrame() { return *imdFrame_; }

    // No sound comes in: the level bars empty, "-" in their captions and every reading, the
    // lock lamp red, until the engine writes again.
    void ShowNoSound();

    // The frames in one column (narrow, the default) or in two side by side (wide).
    void SetWide(bool wide);
    bool wide() const { return wide_; }

    // Shows the readings written since the last refresh in the widgets now (the display
    // refresh does this on its own at most 100 ms after a reading changed).
    void RefreshDisplay();

    // engine::MeterControls
    std::string_view txtFreqText() const override;
    void SetTxtFreqText(std::string_view text) override;
    void SetTxtFreqEnabled(bool enabled) override;
    bool chkAutoChecked() const override;
    bool chkBaselineChecked() const override;
    void SetChkAutoChecked(bool checked) override;
    void SetChkBaselineChecked(bool checked) override;
    void SetCmdBaselineEnabled(bool enabled) override;
    bool chkMuteOutputChecked() const override;
    void SetPrgADCValue(std::int32_t value) override;
    void SetLblLevelCaption(std::string_view caption) override;
    void SetPrgDACValue(std::int32_t value) override;
    void SetLblDACLevelCaption(std::string_view caption) override;
    void SetPicLockedColor(std::uint32_t rgb) override;
    void SetGenLockedColor(std::uint32_t rgb) override;
    std::string_view lbltestCaption(int index) const override;
    void SetLbltestCaption(int index, std::string_view caption) override;
    std::string_view lblDbCaption(int index) const override;
    void SetLblDbCaption(int index, std::string_view caption) override;
    std::string_view lblThdCaption() const override;
    void SetLblThdCaption(std::string_view caption) override;

  private:
    // A label whose caption the engine writes; keeps the text so that reads need no Qt
    // conversion and unchanged captions cost nothing.
    struct Caption {
        QLabel* label = nullptr;
        std::string text;
        bool dirty = false;  // written since the widget last showed it
    };

    void PlaceFrames();
    QWidget* BuildSetupFrame();
    QWidget* BuildThdFrame();
    QWidget* BuildMeterBinNote();
    QWidget* BuildMeasurementsFrame();
    QWidget* BuildLevelsFrame();
    QLayout* BuildCommandRow();
    void SetCaption(Caption& caption, std::string_view text);
    void ScheduleDisplay();
    void ShowFrequency();

    QGridLayout* grid_ = nullptr;
    QWidget* setupFrame_ = nullptr;
    QWidget* thdFrame_ = nullptr;
    QWidget* measurementsFrame_ = nullptr;
    QWidget* levelsFrame_ = nullptr;
    QLayout* commandRow_ = nullptr;
    bool wide_ = false;
    MeterOptions* options_ = nullptr;
    StandardReadingsFrame* standardReadings_ = nullptr;
    ImdFrame* imdFrame_ = nullptr;
    LampWidget* genLockedLamp_ = nullptr;
    QTimer* displayTimer_ = nullptr;

    QLineEdit* txtFreq_ = nullptr;
    std::string txtFreqText_ = "1000";
    bool txtFreqDirty_ = false;
    bool settingTxtFreq_ = false;  // true while the page itself writes txtFreq
    QElapsedTimer txtFreqShown_;   // since the frequency box last changed its text
    QCheckBox* chkAuto_ = nullptr;
    QCheckBox* chkBaseline_ = nullptr;
    QPushButton* cmdBaseline_ = nullptr;
    std::array<Caption, engine::kOrders> lbltest_{};
    std::array<Caption, engine::kOrders> lblDb_{};
    Caption lblThd_;
    QProgressBar* prgADC_ = nullptr;
    Caption lblLevel_;
    QProgressBar* prgDAC_ = nullptr;
    Caption lblDACLevel_;
    LampWidget* picLocked_ = nullptr;
    LampWidget* picGenOn_ = nullptr;
    QCheckBox* chkMuteOutput_ = nullptr;
    std::int32_t prgADCValue_ = 0;
    std::int32_t prgDACValue_ = 0;
    std::uint32_t lockedColor_ = engine::kLampRed;     // picLocked, 0xRRGGBB
    std::uint32_t genLockedColor_ = engine::kLampRed;  // GenLocked
    QPushButton* cmdPrint_ = nullptr;
    std::function<void()> print_;
    QWidget* meterBinNote_ = nullptr;
    QLabel* lblMeterBinNote_ = nullptr;
    QPushButton* cmdMeterBins_ = nullptr;
    std::function<void()> meterBinsCommand_;
};

}  // namespace qm::app
