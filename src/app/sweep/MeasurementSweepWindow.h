#pragma once
// Measure > Frequency Sweep and Measure > Level Sweep: the settings of one kind of sweep,
// Start and Stop, a progress bar with the point being measured, the results drawn as they
// come in (THD and THD+N in % on a logarithmic axis, and the fundamental's level in dB,
// against frequency or generator level), "Save CSV..." and "Save Picture...". The sweep runs
// on the main window's sweep session, which restores the generator's signal when it ends or
// is stopped. Window thread only.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/sweep/SweepOptions.h"
#include "common/UserMessages.h"
#include "measure/SweepRun.h"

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
    // The rows drawn so far (two a point: left, right).
    const std::vector<measure::SweepRow>& rows() const { return rows_; }

    // What the Save buttons write after asking for a file: false with a message when the
    // file cannot be written. The file appears complete or not at all.
    bool SaveCsvTo(const std::string& path);
    bool SavePictureTo(const std::string& path);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QWidget* BuildSettings();
    QLineEdit* Field(const char* name, const QString& text);
    bool ReadNumber(QLineEdit* box, const char* what, double& value);
    void PointMeasured(const measure::SweepRun& run);
    void Ended(const measure::SweepRun& run);
    void ShowProgress(const measure::SweepRun& run);
    void Redraw();
    void SetRunning(bool running);
    bool WriteFile(const std::string& path, const std::string& bytes, const char* what);

    MeasurementSweepWindowLinks links_;
    SweepKind kind_;
    UserMessages& messages_;
    bool ours_ = false;  // the session's running sweep is this window's
    std::vector<measure::SweepPoint> points_;
    std::vector<measure::SweepRow> rows_;

    QLineEdit* txtFrom_ = nullptr;
    QLineEdit* txtTo_ = nullptr;
    QLineEdit* txtCount_ = nullptr;  // points per octave, or the level step (dB)
    QLineEdit* txtFixed_ = nullptr;  // the level (dBFS), or the frequency (Hz)
    QPushButton* cmdStart_ = nullptr;
    QPushButton* cmdStop_ = nullptr;
    QPushButton* cmdSaveCsv_ = nullptr;
    QPushButton* cmdSavePicture_ = nullptr;
    QProgressBar* prgSweep_ = nullptr;
    QLabel* lblPoint_ = nullptr;
    views::SweepPlot* distortionPlot_ = nullptr;
    views::SweepPlot* levelPlot_ = nullptr;
};

}  // namespace qm::app
