#pragma once
// The "Spectrum and Scope" window: the spectrum of both channels with the harmonics marked,
// the scope with the distortion residual, and the standard readings of both channels. Not
// modal; the main window hands it every captured block while it is shown.
//
// It reads the standard analysis of the latest blocks (the one the readings come from, shared
// through the block bus) over a reading's span: the trace and the scope follow five times a
// second, the marks and the readings each published cycle of the meter. The trace's levels
// are those the remote interface gives out for that cycle (engine/SineLevelRatios.h). Its place, size and
// choices are kept in the settings' "Windows" section. Window thread only; a block costs two copies of it.

#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/ChannelReadings.h"
#include "engine/PathCheckNote.h"
#include "engine/SampleBlock.h"
#include "engine/ScopeTrace.h"
#include "engine/SharedStandardAnalysis.h"
#include "engine/StandardAnalysis.h"
#include "settings/CalibrationSettings.h"

class QCheckBox;
class QLabel;
class QComboBox;
class QSpinBox;
class QTimer;

namespace qm {
class UserMessages;
}
namespace qm::settings {
class SettingsStore;
}
namespace qm::views {
class ReadingsTable;
class ScopePlot;
class FrequencyPlot;
}  // namespace qm::views

namespace qm::app {

class SignalViewWindow : public QWidget {
  public:
    static constexpr int kRefreshMs = 200;  // the trace moves five times a second
    // Blocks after a fresh start of the hold before it takes peaks: the analysis's 19 blocks
    // plus the ten within which a tone started at the fresh start comes back through the
    // built-in card or a sound server (playback follows capture by seven blocks), so that
    // neither the silence before the tone nor its onset stays in the hold.
    static constexpr std::int32_t kHoldSettleBlocks = 19 + 10;

    // The store and the messages outlive the window. Places the window as stored.
    SignalViewWindow(settings::SettingsStore& store, UserMessages& messages, QWidget* parent);
    ~SignalViewWindow() override;

    // The rate of the blocks that follow (Hz); forgets the blocks held.
    void SetSampleRate(std::int32_t sampleRate);
    // One captured block; cycleEnded when the meter published a cycle with it.
    // A captured block in 16-bit units (a wider stream's samples as fractions of them).
    void AddBlock(const engine::WideBlock& block, bool cycleEnded);
    // The timer's work: the trace and the scope from the latest blocks (nothing when no
    // block came since the last time).
    void Refresh();
    // The marks and the readings over the latest cycle.
    void Publish();
    // The session's sound-path check, shown as a note under the readings while it holds one
    // (read again with every published cycle); not owned, may be null.
    // Starts the peak hold afresh (the window opened, the streams restarted, a sound-path check
    // ended): it takes peaks again once the analysis holds only what came after.
    void StartHoldAfresh();
    void SetPathCheckNote(const engine::PathCheckNote* note);
    // The input's calibration, read again with every published cycle: on an input whose
    // channels shown are calibrated alike, the spectrum's level axis offers dBV and dBu beside
    // dBFS (the choice kept in the settings); otherwise it reads dBFS.
    void SetCalibrationSource(std::function<settings::InputCalibration()> source);

    // File menu: the window's picture as PNG, the spectrum as CSV in the columns of
    // --analyze --spectrum. False (the reason shown) when the file cannot be written.
    bool SavePicture(const QString& path);
    bool SaveSpectrum(const QString& path);

    // Stores the place, the size and the choices, and whether the window is to open at the
    // next start.
    void SaveState(bool openAtNextStart);
    // True when the window was open as the program last ended.
    static bool WasOpen(const settings::SettingsStore& store);

    views::FrequencyPlot& spectrumPlot() { return *spectrum_; }
    views::ScopePlot& scopePlot() { return *scope_; }
    views::ReadingsTable& readingsTable() { return *table_; }
    const engine::StandardAnalysis& analysis() const { return *analysis_; }
    // Reads the window's analyses from `shared` from now on, which whoever hands out the
    // blocks feeds each block before AddBlock (not owned); without it the window feeds an
    // analysis of its own.
    void ShareAnalysis(engine::SharedStandardAnalysis& shared);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QWidget* BuildControls();
    void BuildMenu();
    void ApplyStoredChoices();
    void Place();
    void ShowSpectrum();
    void ShowScope(double frequencyHz);
    void ChooseSaveFile(bool picture);
    void ShowPathNote();
    void ShowLevelUnits();
    void ApplyLevelUnit();

    settings::SettingsStore& store_;
    UserMessages& messages_;
    // The latest span of the blocks the window has been given (held_), analysed.
    const engine::StandardAnalysis& Analyse();

    std::unique_ptr<engine::SharedStandardAnalysis> own_;  // without a shared one
    engine::SharedStandardAnalysis* shared_;
    const engine::StandardAnalysis* analysis_;  // the last one read
    std::int32_t held_ = 0;                     // blocks given since shown or a new rate
    engine::ScopeTrace trace_;
    std::vector<double> levels_;  // sine level per bin re full scale, left then right: made once
    std::array<engine::ChannelReadings, 2> published_{};
    std::int32_t blocksSinceRefresh_ = 0;
    std::int32_t blocksSinceHoldStart_ = 0;  // saturates at kHoldSettleBlocks
    bool holdSettled_ = false;               // the hold takes peaks

    views::FrequencyPlot* spectrum_ = nullptr;
    views::ScopePlot* scope_ = nullptr;
    views::ReadingsTable* table_ = nullptr;
    QLabel* lblPathNote_ = nullptr;
    const engine::PathCheckNote* pathNote_ = nullptr;
    QComboBox* cmbShown_ = nullptr;
    QComboBox* cmbScope_ = nullptr;
    QSpinBox* txtBottom_ = nullptr;
    QSpinBox* txtTop_ = nullptr;
    QCheckBox* chkHold_ = nullptr;
    QComboBox* cmbLevelUnit_ = nullptr;
    std::function<settings::InputCalibration()> calibrationSource_;
    settings::InputCalibration calibration_;
    QString wantedUnit_ = "dBFS";  // as stored; dBFS while the input is not calibrated
    QTimer* timer_ = nullptr;
};

}  // namespace qm::app
