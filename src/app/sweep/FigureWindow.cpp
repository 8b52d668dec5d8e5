/*
 * Builds the window's widgets, starts a figure in the shared session and shows what comes back.
 * Run hands the session an observer, a timer polls the session for progress meanwhile, and the
 * observer leads to Ended, which fills the headline and the table. Stop goes the same way, since
 * the session answers it by calling the observer. SetRunning keeps the button, the list and the
 * timer in step with running_, which tells this window's own figure from another measurement in
 * the same session.
 */
#include "app/sweep/FigureWindow.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>
#include <stdexcept>

#include "app/sweep/MeasurementSweepSession.h"
#include "measure/FigureCsv.h"

namespace qm::app {

namespace {

// Two decimals and the unit, so -101.237 with "dB" gives "-101.24 dB"; a NaN or an infinity gives
// "no value" instead of a number.
QString Db(double value, const char* unit) {
    return std::isfinite(value) ? QString::number(value, 'f', 2) + " " + unit : QString("no value");
}

// The figure in one line, as a data sheet gives it.
QString Headline(const measure::FigureRun& run) {
    const auto& c = run.channels();
    const measure::FigureSummary s = run.summary();
    switch (run.figure()) {
        case measure::Figure::kDynamicRange:
            return "Dynamic range: left " + Db(c[0].dynamicRangeDb, "dB(A)") + ", right " +
                   Db(c[1].dynamicRangeDb, "dB(A)");
        case measure::Figure::kIdleNoise:
            return "Idle noise: left " + Db(c[0].noiseDbfs, "dBFS") + " (" + Db(c[0].noiseADbfs, "dB(A)FS") +
                   "), right " + Db(c[1].noiseDbfs, "dBFS") + " (" + Db(c[1].noiseADbfs, "dB(A)FS") + ")";
        case measure::Figure::kCrosstalk:
            return "Worst crosstalk: " + Db(s.worstCrosstalkDb, "dB");
        case measure::Figure::kChannelMatch:
            return "Largest difference: " + Db(s.maxGainDifferenceDb, "dB") + ", " +
                   Db(s.maxPhaseDifferenceDeg, "degrees");
        // Linearity leaves the switch for the return below it, so that the function ends in a
        // return whatever the value.
        case measure::Figure::kLinearity:
            break;
    }
    return "Largest deviation: " + Db(s.maxDeviationDb, "dB");
}

}  // namespace

FigureWindow::FigureWindow(QWidget* owner, MeasurementSweepSession& session,
                           std::function<std::int32_t()> sampleRate)
    : QWidget(owner, Qt::Window),
      session_(session),
      sampleRate_(std::move(sampleRate)),
      cmbFigure_(new QComboBox(this)),
      cmdRun_(new QPushButton("Run", this)),
      prgFigure_(new QProgressBar(this)),
      lblFigure_(new QLabel(this)),
      tblFigure_(new QTableWidget(this)) {
    setObjectName("frmFigures");
    setWindowTitle("Converter Figures");
    cmbFigure_->setObjectName("cmbFigure");
    // Each item carries its enum value as data. Choose and Run go by that value and not by the
    // index, so the order of the list is free to change.
    for (const measure::Figure figure : measure::kFigures) {
        cmbFigure_->addItem(QString::fromUtf8(measure::FigureName(figure).data(),
                                              static_cast<qsizetype>(measure::FigureName(figure).size())),
                            static_cast<int>(figure));
    }
    cmdRun_->setObjectName("cmdRunFigure");
    prgFigure_->setObjectName("prgFigure");
    prgFigure_->setRange(0, 100);
    prgFigure_->setValue(0);
    lblFigure_->setObjectName("lblFigure");
    lblFigure_->setWordWrap(true);
    lblFigure_->setText("Connect the output to the input, choose a figure and press Run.");
    tblFigure_->setObjectName("tblFigure");
    tblFigure_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblFigure_->verticalHeader()->setVisible(false);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Figure:", this));
    top->addWidget(cmbFigure_, 1);
    top->addWidget(cmdRun_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(prgFigure_);
    layout->addWidget(lblFigure_);
    layout->addWidget(tblFigure_, 1);
    resize(560, 420);
    // In milliseconds: the bar is refreshed five times a second while a figure runs. SetRunning
    // starts and stops the timer.
    progress_.setInterval(200);
    connect(&progress_, &QTimer::timeout, this, &FigureWindow::ShowProgress);
    connect(cmdRun_, &QPushButton::clicked, this, [this] {
        if (running_) {
            Stop();
        } else {
            Run();
        }
    });
}

// The session may be gone already (the main window's members go before its children), and a
// figure still running tells a window that is gone nothing: its observer holds a guarded pointer.
FigureWindow::~FigureWindow() = default;

// findData gives -1 for a figure that is not in the list, which would leave the list with nothing
// selected.
void FigureWindow::Choose(measure::Figure figure) {
    cmbFigure_->setCurrentIndex(cmbFigure_->findData(static_cast<int>(figure)));
}

bool FigureWindow::Run() {
    // Asked first because StartFigure begins by stopping whatever the session runs, which would
    // cut off a sweep started elsewhere.
    if (session_.running()) {
        lblFigure_->setText("Another measurement is running; the figure can be measured once it ends.");
        return false;
    }
    const auto figure = static_cast<measure::Figure>(cmbFigure_->currentData().toInt());
    MeasurementSweepSession::FigureObserver observer;
    observer.ended = [window = QPointer<FigureWindow>(this)](const measure::FigureRun& run, bool completed) {
        if (!window.isNull()) {
            window->Ended(run, completed);
        }
    };
    try {
        // The sample rate is asked anew for each run. When this throws, the lines below are
        // skipped, so the last figure's table stays and running_ stays false.
        session_.StartFigure(figure, {}, sampleRate_(), std::move(observer));
    } catch (const std::exception& e) {
        lblFigure_->setText(QString("The figure cannot be measured: ") + e.what());
        return false;
    }
    // clear() takes away the cells and headers but keeps the table's dimensions, so the counts are
    // set to zero as well.
    tblFigure_->clear();
    tblFigure_->setRowCount(0);
    tblFigure_->setColumnCount(0);
    lblFigure_->setText(
        QString("Measuring (about %1 s)...").arg(std::lround(session_.figureRun()->expectedSeconds())));
    SetRunning(true);
    return true;
}

void FigureWindow::Stop() {
    // Without this test a Stop here would end a measurement that this window did not start.
    if (running_) {
        session_.Stop();  // ends through Ended
    }
}

// The list is locked during a run so that it keeps naming the figure being measured. The bar is
// reset on a start only; at the end Ended sets it to 0 or 100.
void FigureWindow::SetRunning(bool running) {
    running_ = running;
    cmdRun_->setText(running ? "Stop" : "Run");
    cmbFigure_->setEnabled(!running);
    if (running) {
        prgFigure_->setValue(0);
        progress_.start();
    } else {
        progress_.stop();
    }
}

void FigureWindow::ShowProgress() {
    // The session keeps its last figure after the end, so a run that is not null may be an old
    // one; running_ rules that out. A progress of 0.374 shows as 37.
    if (const measure::FigureRun* run = session_.figureRun(); run != nullptr && running_) {
        prgFigure_->setValue(static_cast<int>(std::lround(100.0 * run->progress())));
    }
}

void FigureWindow::Ended(const measure::FigureRun& run, bool completed) {
    SetRunning(false);
    if (!completed) {
        prgFigure_->setValue(0);
        // An incomplete run without an error text was stopped; with one, it failed and the text
        // says why.
        lblFigure_->setText(run.error().empty() ? QString("Stopped.")
                                                : "Not measured: " + QString::fromStdString(run.error()));
        return;
    }
    prgFigure_->setValue(100);
    lblFigure_->setText(Headline(run));
    // The table holds what the CSV file holds: its header and its rows.
    const QStringList lines = QString::fromStdString(measure::FigureCsv(run)).split('\n', Qt::SkipEmptyParts);
    // The first line is the header, so the text must hold at least that line. Five lines give four
    // table rows. Cells are split at each comma, so no cell may contain one.
    const QStringList header = lines.front().split(',');
    tblFigure_->setColumnCount(static_cast<int>(header.size()));
    tblFigure_->setHorizontalHeaderLabels(header);
    tblFigure_->setRowCount(static_cast<int>(lines.size() - 1));
    for (qsizetype r = 1; r < lines.size(); ++r) {
        const QStringList cells = lines[r].split(',');
        for (qsizetype c = 0; c < cells.size(); ++c) {
            // Cells that read as numbers are shown with three decimals, 997.00012 as 997.000;
            // others, such as a channel's name, are shown as they stand.
            bool number = false;
            const double value = cells[c].toDouble(&number);
            tblFigure_->setItem(static_cast<int>(r - 1), static_cast<int>(c),
                                new QTableWidgetItem(number ? QString::number(value, 'f', 3) : cells[c]));
        }
    }
    tblFigure_->resizeColumnsToContents();
}

}  // namespace qm::app
