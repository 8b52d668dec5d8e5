/*
 * Runs one kind of sweep from a small form and draws its results. StartSweep turns the four text
 * boxes into points_ and hands them to the shared session with two callbacks; from then on
 * PointMeasured and Ended copy the run's rows into rows_ and redraw both plots. Another window may
 * use the same session, so ours_ marks the run as started here, and running() needs both that flag
 * and a running session. SetRunning switches the buttons and boxes between the two states.
 */
#include "app/sweep/MeasurementSweepWindow.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/controls/WindowControls.h"
#include "app/sweep/MeasurementSweepSession.h"
#include "common/SafeFileWriter.h"
#include "measure/SweepCsv.h"
#include "views/SweepPlot.h"

namespace qm::app {

namespace {

// Colour stands for the channel in both plots; THD and THD+N of one channel share it and differ by
// the flag in their series.
const QColor kLeft(30, 90, 200);
const QColor kRight(200, 40, 40);

QString PointText(const measure::SweepPoint& point) {
    return QString::number(point.frequencyHz, 'f', 2) + " Hz at " + QString::number(point.levelDbfs, 'f', 2) +
           " dBFS";
}

}  // namespace

// The base class is initialised before the members, so links.owner is read before links is moved
// into links_.
MeasurementSweepWindow::MeasurementSweepWindow(MeasurementSweepWindowLinks links, SweepKind kind,
                                               UserMessages& messages)
    : QWidget(links.owner, Qt::Window), links_(std::move(links)), kind_(kind), messages_(messages) {
    const bool frequency = kind == SweepKind::kFrequency;
    setObjectName(frequency ? "frmFrequencySweep" : "frmLevelSweep");
    setWindowTitle(frequency ? "Frequency Sweep" : "Level Sweep");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(BuildSettings());

    auto* progressRow = new QHBoxLayout;
    prgSweep_ = new QProgressBar;
    prgSweep_->setObjectName("prgSweep");
    // Qt shows a busy indicator for a range of 0 to 0, so an idle bar gets 0 to 1 until
    // ShowProgress sets the real number of points.
    prgSweep_->setRange(0, 1);
    prgSweep_->setValue(0);
    // Qt replaces %v with the current value and %m with the maximum, for example "5 of 31 points".
    prgSweep_->setFormat("%v of %m points");
    lblPoint_ = new QLabel("Not started");
    lblPoint_->setObjectName("lblSweepPoint");
    // Room for a long progress text is reserved at once, so that the row does not shift as the
    // point's numbers change length.
    lblPoint_->setMinimumWidth(
        lblPoint_->fontMetrics().horizontalAdvance("Measuring point 31 of 31: 19998.05 Hz at -12.04 dBFS"));
    progressRow->addWidget(prgSweep_, 1);
    progressRow->addWidget(lblPoint_);
    layout->addLayout(progressRow);

    distortionPlot_ = new views::SweepPlot;
    distortionPlot_->setObjectName("picDistortion");
    levelPlot_ = new views::SweepPlot;
    levelPlot_->setObjectName("picFundamental");
    layout->addWidget(distortionPlot_, 1);
    layout->addWidget(levelPlot_, 1);

    auto* buttons = new QHBoxLayout;
    cmdSaveCsv_ = new QPushButton("Save &CSV...");
    cmdSaveCsv_->setObjectName("cmdSaveCsv");
    cmdSavePicture_ = new QPushButton("Save &Picture...");
    cmdSavePicture_->setObjectName("cmdSavePicture");
    buttons->addStretch(1);
    buttons->addWidget(cmdSaveCsv_);
    buttons->addWidget(cmdSavePicture_);
    layout->addLayout(buttons);
    connect(cmdSaveCsv_, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, "Save CSV", QString(), "CSV files (*.csv)");
        // A cancelled dialog returns an empty path, and then nothing is written.
        if (!path.isEmpty()) {
            SaveCsvTo(S(path));
        }
    });
    connect(cmdSavePicture_, &QPushButton::clicked, this, [this] {
        const QString path =
            QFileDialog::getSaveFileName(this, "Save Picture", QString(), "PNG pictures (*.png)");
        if (!path.isEmpty()) {
            SavePictureTo(S(path));
        }
    });
    // Both calls use widgets made above: SetRunning needs the boxes and all four buttons, and
    // Redraw needs the two plots. They have to stay behind the code that creates them.
    SetRunning(false);
    Redraw();
    resize(640, 620);
}

// The window goes with the main window, after its sweep session, which ends a running sweep.
MeasurementSweepWindow::~MeasurementSweepWindow() = default;

// The box is made without a parent; it gets one when its form layout becomes part of the settings
// frame.
QLineEdit* MeasurementSweepWindow::Field(const char* name, const QString& text) {
    auto* box = new QLineEdit(text);
    box->setObjectName(name);
    box->setMaximumWidth(90);
    return box;
}

QWidget* MeasurementSweepWindow::BuildSettings() {
    const bool frequency = kind_ == SweepKind::kFrequency;
    auto* frame = new QGroupBox("Settings");
    auto* row = new QHBoxLayout(frame);
    auto* form = new QFormLayout;
    auto* form2 = new QFormLayout;
    if (frequency) {
        txtFrom_ = Field("txtSweepFrom", "20");
        // The suggested end is 20000 Hz, or the top of the band at the current sample rate if that
        // is lower. It is worked out once, when the window is built, and does not follow a later
        // change of rate.
        txtTo_ =
            Field("txtSweepTo", QString::number(std::min(20000.0, measure::BandTopHz(links_.sampleRate()))));
        txtCount_ = Field("txtSweepPoints", "3");
        txtFixed_ = Field("txtSweepLevel", "-12");
        form->addRow("From (Hz):", txtFrom_);
        form->addRow("To (Hz):", txtTo_);
        form2->addRow("Points per octave:", txtCount_);
        form2->addRow("Level (dBFS):", txtFixed_);
    } else {
        // The same four pointers serve both kinds, which lets SetRunning treat the boxes alike.
        // Only the object names, labels and units differ, and StartSweep has to interpret the
        // numbers by kind_.
        txtFixed_ = Field("txtSweepFrequency", "1000");
        txtFrom_ = Field("txtSweepFrom", "-60");
        txtTo_ = Field("txtSweepTo", QString::number(measure::kMaxToneDbfs, 'f', 2));
        txtCount_ = Field("txtSweepStep", "3");
        form->addRow("From (dBFS):", txtFrom_);
        form->addRow("To (dBFS):", txtTo_);
        form2->addRow("Step (dB):", txtCount_);
        form2->addRow("Frequency (Hz):", txtFixed_);
    }
    row->addLayout(form);
    row->addLayout(form2);
    row->addStretch(1);
    auto* commands = new QVBoxLayout;
    cmdStart_ = new QPushButton("&Start");
    cmdStart_->setObjectName("cmdSweepStart");
    cmdStop_ = new QPushButton("S&top");
    cmdStop_->setObjectName("cmdSweepStop");
    commands->addWidget(cmdStart_);
    commands->addWidget(cmdStop_);
    row->addLayout(commands);
    connect(cmdStart_, &QPushButton::clicked, this, [this] { StartSweep(); });
    connect(cmdStop_, &QPushButton::clicked, this, [this] { StopSweep(); });
    return frame;
}

bool MeasurementSweepWindow::ReadNumber(QLineEdit* box, const char* what, double& value) {
    bool ok = false;
    value = box->text().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        messages_.Show(std::string(what) + " is not a number", MessageIcon::kInformation);
        box->setFocus();
        return false;
    }
    return true;
}

bool MeasurementSweepWindow::StartSweep() {
    if (links_.session->running()) {
        messages_.Show("A sweep is running already; stop it first", MessageIcon::kInformation);
        return false;
    }
    // A check of the sound path plays its own sequence and holds the blocks meanwhile.
    if (links_.blocksTaken()) {
        messages_.Show("A check of the sound path is running; start the sweep after it",
                       MessageIcon::kInformation);
        return false;
    }
    double from = 0.0;
    double to = 0.0;
    double count = 0.0;
    double fixed = 0.0;
    const bool frequency = kind_ == SweepKind::kFrequency;
    // The tests stop at the first box that fails, so the user gets one message at a time and the
    // focus stays on that box.
    if (!ReadNumber(txtFrom_, "The start", from) || !ReadNumber(txtTo_, "The end", to) ||
        !ReadNumber(txtCount_, frequency ? "The points per octave" : "The step", count) ||
        !ReadNumber(txtFixed_, frequency ? "The level" : "The frequency", fixed)) {
        return false;
    }
    try {
        if (frequency) {
            // The count is tested while it is still a double: 2.5 differs from its floor and is
            // refused, and the limit of 1000 keeps the later cast within 32 bits. Zero and
            // negative whole numbers pass this test and go on to FrequencySweepPoints.
            if (count != std::floor(count) || std::abs(count) > 1000) {
                throw measure::SweepSettingsError("The points per octave are a whole number");
            }
            points_ = measure::FrequencySweepPoints({from, to, static_cast<std::int32_t>(count), fixed},
                                                    links_.sampleRate());
        } else {
            points_ = measure::LevelSweepPoints({fixed, from, to, count}, links_.sampleRate());
        }
        MeasurementSweepSession::Observer observer;
        observer.pointMeasured = [this](const measure::SweepRun& run) { PointMeasured(run); };
        observer.ended = [this](const measure::SweepRun& run) { Ended(run); };
        // The old rows are dropped only after the new points have been made. Settings refused
        // before this line leave points_ and rows_ as they were, so the plots still match the last
        // sweep.
        rows_.clear();
        // Set before Start, because an Ended call arriving during Start has to be able to clear
        // it; setting it afterwards would claim a sweep that is already over.
        ours_ = true;
        SetRunning(true);
        links_.session->Start(points_, links_.sampleRate(), std::move(observer));
    } catch (const std::exception& e) {
        // Start may throw after the window has switched to its running state, so both changes are
        // undone here. When the settings were refused earlier, this changes nothing.
        ours_ = false;
        SetRunning(false);
        messages_.Show(e.what(), MessageIcon::kInformation);
        return false;
    }
    // A sweep that is over by now keeps the text Ended gave it.
    if (running()) {
        ShowProgress(*links_.session->run());
    }
    Redraw();
    return true;
}

// Stops only a sweep started by this window; one that another window runs on the same session is
// left alone.
void MeasurementSweepWindow::StopSweep() {
    if (running()) {
        links_.session->Stop();
    }
}

bool MeasurementSweepWindow::running() const {
    return ours_ && links_.session->running();
}

void MeasurementSweepWindow::PointMeasured(const measure::SweepRun& run) {
    // The whole list is copied from the run instead of adding the newest rows, so rows_ cannot
    // drift from the run or hold a point twice.
    rows_ = run.rows();
    ShowProgress(run);
    Redraw();
}

// The rows are taken over before SetRunning is called, because that decides from rows_ whether the
// CSV button is enabled. A sweep stopped before its first result leaves the button disabled.
void MeasurementSweepWindow::Ended(const measure::SweepRun& run) {
    ours_ = false;
    rows_ = run.rows();
    // Each point gives two rows, one per channel, so 10 rows count as 5 points.
    prgSweep_->setValue(static_cast<int>(rows_.size() / 2));
    lblPoint_->setText(run.completed() ? "Completed"
                                       : "Stopped after " + QString::number(rows_.size() / 2) + " points");
    SetRunning(false);
    Redraw();
}

void MeasurementSweepWindow::ShowProgress(const measure::SweepRun& run) {
    // The range comes first, since QProgressBar ignores a value outside its current range.
    prgSweep_->setRange(0, static_cast<int>(run.pointCount()));
    prgSweep_->setValue(static_cast<int>(run.rows().size() / 2));
    // The index is used only while the run is going on, when there is a current point to name. It
    // counts from zero, so index 4 is shown as point 5.
    if (run.running()) {
        lblPoint_->setText("Measuring point " + QString::number(run.pointIndex() + 1) + " of " +
                           QString::number(run.pointCount()) + ": " +
                           PointText(run.points()[run.pointIndex()]));
    }
}

void MeasurementSweepWindow::SetRunning(bool running) {
    cmdStart_->setEnabled(!running);
    cmdStop_->setEnabled(running);
    for (QLineEdit* box : {txtFrom_, txtTo_, txtCount_, txtFixed_}) {
        box->setEnabled(!running);
    }
    // A CSV file needs rows, while a picture can be saved without them, showing empty axes. Both
    // wait for the end of the sweep.
    cmdSaveCsv_->setEnabled(!running && !rows_.empty());
    cmdSavePicture_->setEnabled(!running);
}

// The rows as series: THD and THD+N of each channel, and the fundamental's level.
void MeasurementSweepWindow::Redraw() {
    const bool frequency = kind_ == SweepKind::kFrequency;
    // These limits serve until the first sweep has set points_; after that the axes follow the
    // points.
    double xMin = frequency ? 20.0 : -60.0;
    double xMax = frequency ? 20000.0 : measure::kMaxToneDbfs;
    if (!points_.empty()) {
        const auto x = [frequency](const measure::SweepPoint& p) {
            return frequency ? p.frequencyHz : p.levelDbfs;
        };
        // Comparing both ends keeps the axis the right way round even for points that run
        // downward: from -10 to -60 dBFS would still give -60 as the minimum and -10 as the
        // maximum.
        xMin = std::min(x(points_.front()), x(points_.back()));
        xMax = std::max(x(points_.front()), x(points_.back()));
    }
    const views::AxisScale xScale = frequency ? views::AxisScale::kLogarithmic : views::AxisScale::kLinear;
    const QString xTitle = frequency ? "Frequency (Hz)" : "Generator level (dBFS)";
    distortionPlot_->SetAxes(xScale, xMin, xMax, xTitle, views::AxisScale::kLogarithmic, "THD, THD+N (%)");
    levelPlot_->SetAxes(xScale, xMin, xMax, xTitle, views::AxisScale::kLinear, "Fundamental (dBFS)");
    // The order matters, because the loop below finds a series by its index: the left channel has
    // 0 and 1, the right has 2 and 3, with THD before THD+N.
    std::vector<views::PlotSeries> distortion{{"THD left", kLeft, false, {}},
                                              {"THD+N left", kLeft, true, {}},
                                              {"THD right", kRight, false, {}},
                                              {"THD+N right", kRight, true, {}}};
    std::vector<views::PlotSeries> level{{"Left", kLeft, false, {}}, {"Right", kRight, false, {}}};
    for (const measure::SweepRow& row : rows_) {
        const double x = frequency ? row.point.frequencyHz : row.point.levelDbfs;
        // For the right channel c is 1, so THD goes to series 2 and THD+N to series 3. Any channel
        // other than 0 counts as right.
        const std::size_t c = row.channel == 0 ? 0 : 1;
        distortion[2 * c].points.emplace_back(x, row.readings.thdPercent);
        distortion[2 * c + 1].points.emplace_back(x, row.readings.thdnPercent);
        level[c].points.emplace_back(x, row.readings.fundamentalDbfs);
    }
    distortionPlot_->SetSeries(std::move(distortion));
    levelPlot_->SetSeries(std::move(level));
}

bool MeasurementSweepWindow::WriteFile(const std::string& path, const std::string& bytes, const char* what) {
    try {
        SafeFileWriter file(path);
        file.Write(bytes);
        // Commit comes after the whole content is written; a failing Write throws past it, and the
        // user sees the reason.
        file.Commit();
    } catch (const SafeFileError& e) {
        messages_.Show(std::string("The ") + what + " cannot be written:\r" + e.what(),
                       MessageIcon::kExclamation);
        return false;
    }
    return true;
}

bool MeasurementSweepWindow::SaveCsvTo(const std::string& path) {
    return WriteFile(path, measure::SweepCsv(rows_), "CSV file");
}

bool MeasurementSweepWindow::SavePictureTo(const std::string& path) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // grab draws the whole window, settings and progress included, not just the plots. The PNG is
    // made in memory so that it can go through WriteFile like the CSV text.
    grab().save(&buffer, "PNG");
    return WriteFile(path, std::string(png.constData(), static_cast<std::size_t>(png.size())), "picture");
}

void MeasurementSweepWindow::closeEvent(QCloseEvent* event) {
    // Closing the window counts as Stop, so its sweep does not go on playing without a Stop button
    // in sight.
    StopSweep();
    event->accept();
}

}  // namespace qm::app
