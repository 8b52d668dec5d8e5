#pragma once
// Measure > Frequency Sweep and Measure > Level Sweep: the settings of one kind of sweep,
// Start and Stop, a progress bar with the point being measured, the results drawn as they
// come in (THD and THD+N in % on a logarithmic axis, and the fundamental's level in dB,
// against frequency or generator level, or a level sweep's against the output power on a
// calibrated input with a load), "Save CSV..." and "Save Picture...". The frequency
// sweep measures by either method: "Stepped" (a tone a point) or "Swept sine" (one sweep of
// the length given), whose response (gain, dB) and harmonics (H2 to H5, dBc) are drawn as
// curves at 1/24 octave and saved as those rows. The sweep runs
// on the main window's sweep session, which restores the generator's signal when it ends or
// is stopped. Window thread only.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/sweep/SweepOptions.h"
#include "app/sweep/SweepToStore.h"
#include "common/UserMessages.h"
#include "measure/SweepRun.h"
#include "measure/SweptSineRun.h"
#include "settings/CalibrationSettings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace qm::views {
class SweepPlot;
}

namespace qm::app {

class MeasurementSweepSession;

// What the window needs of the main window that owns it.
struct MeasurementSweepWindowLinks {
    QWidget* owner = nullptr;                    // the main window: the parent of this window
    MeasurementSweepSession* session = nullptr;  // the main window's sweep session; outlives this window
    std::function<std::int32_t()> sampleRate;
    // True while another user of the captured blocks (a check of the sound path) holds them.
    std::function<bool()> blocksTaken;
    // The input's stored calibration, for the CSV's calibrated columns and the power axis.
    std::function<settings::InputCalibration()> calibration;
    // Keeps a completed sweep in the library; unset: the window cannot store.
    SweepStorer store;
};

class MeasurementSweepWindow : public QWidget {
  public:
    MeasurementSweepWindow(MeasurementSweepWindowLinks links, SweepKind kind, UserMessages& messages);
    ~MeasurementSweepWindow() override;

    SweepKind kind() const { return kind_; }
    // Start with the settings shown; false (with a message) when they make no sweep or
    // another sweep runs.
    bool StartSweep();
    void StopSweep();
    bool running() const;
    // The rows drawn so far (two a point: left, right); a swept sine's at the stepped grid.
    const std::vector<measure::SweepRow>& rows() const { return rows_; }
    // The last swept sine's dense response (empty after a stepped sweep).
    const std::vector<measure::ResponsePoint>& response() const { return response_; }

    // What the Save buttons write after asking for a file: false with a message when the
    // file cannot be written. The file appears complete or not at all.
    bool SaveCsvTo(const std::string& path);
    bool SavePictureTo(const std::string& path);
    // What "Store in Library" stores after asking for the name, serial and notes: the
    // completed run shown, with its settings; false with the library's error as a message.
    bool StoreInLibrary(const std::string& name, const std::string& dutSerial, const std::string& notes);

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    QWidget* BuildSettings();
    QLineEdit* Field(const char* name, const QString& text);
    std::vector<measure::SweepPoint> PlannedPoints() const;
    SweepOptions ShownOptions(SweepMethod method) const;
    void ShowPlan();
    bool ReadNumber(QLineEdit* box, const char* what, double& value);
    bool StartSwept(double from, double to, double level);
    void SweptProgressed(const measure::SweptSineRun& run);
    void SweptEnded(const measure::SweptSineRun& run, bool completed);
    void MethodChanged();
    void RedrawResponse();
    void PointMeasured(const measure::SweepRun& run);
    void Ended(const measure::SweepRun& run);
    void ShowProgress(const measure::SweepRun& run);
    void Redraw();
    settings::InputCalibration Calibration() const;
    void RedrawAgainstPower(const settings::InputCalibration& calibration);
    void SetRunning(bool running);
    bool WriteFile(const std::string& path, const std::string& bytes, const char* what);

    MeasurementSweepWindowLinks links_;
    SweepKind kind_;
    UserMessages& messages_;
    bool ours_ = false;    // the session's running sweep is this window's
    bool placed_ = false;  // beside the main window, the first time it opened
    std::vector<measure::SweepPoint> points_;
    std::vector<measure::SweepRow> rows_;
    std::vector<measure::ResponsePoint> response_;
    bool showsSwept_ = false;  // the results shown are a swept sine's
    bool completed_ = false;   // the results shown are of a run that came to its end
    SweepOptions runOptions_;  // the settings of the run shown
    double sweptFrom_ = 20.0;
    double sweptTo_ = 20000.0;

    QLineEdit* txtFrom_ = nullptr;
    QLineEdit* txtTo_ = nullptr;
    QLineEdit* txtCount_ = nullptr;   // points per octave, or the level step (dB)
    QLineEdit* txtFixed_ = nullptr;   // the level (dBFS), or the frequency (Hz)
    QComboBox* cmbMethod_ = nullptr;  // frequency sweep only
    QLineEdit* txtLength_ = nullptr;  // the swept sine's length (s)
    QPushButton* cmdStart_ = nullptr;
    QPushButton* cmdStop_ = nullptr;
    QPushButton* cmdSaveCsv_ = nullptr;
    QPushButton* cmdSavePicture_ = nullptr;
    QPushButton* cmdStoreInLibrary_ = nullptr;
    QProgressBar* prgSweep_ = nullptr;
    QLabel* lblPoint_ = nullptr;
    QCheckBox* chkPowerAxis_ = nullptr;  // level sweeps only
    views::SweepPlot* distortionPlot_ = nullptr;
    views::SweepPlot* levelPlot_ = nullptr;
};

}  // namespace qm::app
