#pragma once
// Measure > Converter Figures...: one of a converter's standard figures at a time, chosen from
// a list, run through the main window's automatic measurement (which puts the generator and
// the meter output back when it ends); Run and Stop, a progress bar, and once measured the
// figure in one line and its readings in a table (a row a channel, or a row a point of a
// curve). Shows and forwards only. Window thread only.

#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "measure/FigureRun.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace qm::app {

class MeasurementSweepSession;

class FigureWindow : public QWidget {
  public:
    // `owner`: the main window, the parent of this window; `session` outlives this window.
    FigureWindow(QWidget* owner, MeasurementSweepSession& session, std::function<std::int32_t()> sampleRate);
    ~FigureWindow() override;

    // Runs the figure chosen; false (the reason shown) when another measurement runs or it
    // cannot start.
    bool Run();
    void Stop();
    bool running() const { return running_; }
    void Choose(measure::Figure figure);

  private:
    void Ended(const measure::FigureRun& run, bool completed);
    void ShowProgress();
    void SetRunning(bool running);

    MeasurementSweepSession& session_;
    std::function<std::int32_t()> sampleRate_;
    QComboBox* cmbFigure_;
    QPushButton* cmdRun_;
    QProgressBar* prgFigure_;
    QLabel* lblFigure_;
    QTableWidget* tblFigure_;
    QTimer progress_;
    bool running_ = false;
};

}  // namespace qm::app
