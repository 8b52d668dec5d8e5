/*
 * Lets the user set up, run, save and store one kind of sweep, frequency or level. The fields
 * become points or swept-sine settings for the linked session, whose observers bring the results
 * back into rows_ and response_; saving and storing work from those copies. ours_ marks the
 * session's run as this window's, so that the window does not stop or show progress for a run it
 * did not start. A start records its settings in runOptions_, and an end updates the results
 * before SetRunning decides which buttons are enabled.
 */
#include "app/sweep/MeasurementSweepWindow.h"

#include <QBuffer>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>

#include "app/controls/ScreenFit.h"
#include "app/controls/WindowControls.h"
#include "app/controls/WindowPlacing.h"
#include "app/sweep/MeasurementSweepSession.h"
#include "app/sweep/StoreDetailsDialog.h"
#include "common/SafeFileWriter.h"
#include "engine/Calibration.h"
#include "measure/SweepCsv.h"
#include "views/SweepPlot.h"

namespace qm::app {

namespace {

// Fixed notation with two decimals keeps the text steady: 1000 Hz at -12 gives "1000.00 Hz at
// -12.00 dBFS".
QString PointText(const measure::SweepPoint& point) {
    return QString::number(point.frequencyHz, 'f', 2) + " Hz at " + QString::number(point.levelDbfs, 'f', 2) +
           " dBFS";
}

}  // namespace

// The base class reads links.owner before links is moved into links_, because bases are
// initialised before members. links_.sampleRate must be set already, as a frequency sweep's
// settings ask for it while they are built.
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
    // A range of 0 to 1 at value 0 draws an empty bar; Qt would show a range of 0 to 0 as a busy
    // indicator.
    prgSweep_->setRange(0, 1);
    prgSweep_->setValue(0);
    prgSweep_->setTextVisible(false);  // until a sweep counts its points
    // The widths are measured from long sample texts, so that the row does not shift as the
    // numbers change during a sweep.
    prgSweep_->setMinimumWidth(prgSweep_->fontMetrics().horizontalAdvance("10000 of 10000 points") + 24);
    lblPoint_ = new QLabel;
    lblPoint_->setObjectName("lblSweepPoint");
    lblPoint_->setMinimumWidth(
        lblPoint_->fontMetrics().horizontalAdvance("Measuring point 31 of 31: 19998.05 Hz at -12.04 dBFS"));
    progressRow->addWidget(prgSweep_);
    progressRow->addWidget(lblPoint_, 1);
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
    cmdStoreInLibrary_ = new QPushButton("Store in &Library...");
    cmdStoreInLibrary_->setObjectName("cmdStoreInLibrary");
    buttons->addStretch(1);
    buttons->addWidget(cmdStoreInLibrary_);
    buttons->addWidget(cmdSaveCsv_);
    buttons->addWidget(cmdSavePicture_);
    layout->addLayout(buttons);
    connect(cmdSaveCsv_, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, "Save CSV", QString(), "CSV files (*.csv)");
        // The path is empty when the user cancels the dialog, and then nothing is written.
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
    connect(cmdStoreInLibrary_, &QPushButton::clicked, this, [this] {
        if (const std::optional<StoreDetails> details = AskStoreDetails(this)) {
            StoreInLibrary(details->name, details->dutSerial, details->notes);
        }
    });
    // Connected after the fields have their starting texts, so filling them does not call ShowPlan
    // before lblPoint_ exists. A level sweep has no length field, hence the null check.
    for (QLineEdit* box : {txtFrom_, txtTo_, txtCount_, txtFixed_, txtLength_}) {
        if (box != nullptr) {
            connect(box, &QLineEdit::textChanged, this, [this] { ShowPlan(); });
        }
    }
    // These come last because SetRunning touches the command and save buttons and ShowPlan writes
    // to lblPoint_, so those controls must exist. With no results yet, the save and store buttons
    // start disabled.
    SetRunning(false);
    ShowPlan();
    Redraw();
    ResizeWithinScreen(*this, sizeHint());
}

// The window goes with the main window, after its sweep session, which ends a running sweep.
MeasurementSweepWindow::~MeasurementSweepWindow() = default;

// The box is made without a parent; the caller must add it to a layout, which gives it a parent
// that deletes it.
QLineEdit* MeasurementSweepWindow::Field(const char* name, const QString& text) {
    auto* box = new QLineEdit(text);
    box->setObjectName(name);
    box->setMaximumWidth(90);
    return box;
}

// The same four fields serve both kinds with different meanings: txtCount_ holds points per octave
// or a step in dB, txtFixed_ the level or the frequency. The method box and the length field stay
// null for a level sweep, and the power checkbox for a frequency sweep, so code serving both kinds
// must check them.
QWidget* MeasurementSweepWindow::BuildSettings() {
    const bool frequency = kind_ == SweepKind::kFrequency;
    auto* frame = new QGroupBox("Settings");
    auto* row = new QHBoxLayout(frame);
    auto* form = new QFormLayout;
    auto* form2 = new QFormLayout;
    if (frequency) {
        txtFrom_ = Field("txtSweepFrom", "20");
        // The proposed end is 20000 Hz, or the top of the band where the sample rate puts that
        // lower.
        txtTo_ =
            Field("txtSweepTo", QString::number(std::min(20000.0, measure::BandTopHz(links_.sampleRate()))));
        txtCount_ = Field("txtSweepPoints", "3");
        txtFixed_ = Field("txtSweepLevel", "-12");
        form->addRow("From (Hz):", txtFrom_);
        form->addRow("To (Hz):", txtTo_);
        form2->addRow("Points per octave:", txtCount_);
        form2->addRow("Level (dBFS):", txtFixed_);
        auto* form3 = new QFormLayout;
        cmbMethod_ = new QComboBox;
        cmbMethod_->setObjectName("cmbSweepMethod");
        cmbMethod_->addItems({"Stepped", "Swept sine"});
        txtLength_ = Field("txtSweepLength", "2");
        form3->addRow("Method:", cmbMethod_);
        form3->addRow("Length (s):", txtLength_);
        row->addLayout(form);
        row->addLayout(form2);
        row->addLayout(form3);
        // Connected after the items are added: the first item moves the index from -1 to 0, and
        // that signal would run MethodChanged and ShowPlan before lblPoint_ exists.
        connect(cmbMethod_, &QComboBox::currentIndexChanged, this, [this] { MethodChanged(); });
    } else {
        txtFixed_ = Field("txtSweepFrequency", "1000");
        txtFrom_ = Field("txtSweepFrom", "-60");
        txtTo_ = Field("txtSweepTo", QString::number(measure::kMaxToneDbfs, 'f', 2));
        txtCount_ = Field("txtSweepStep", "3");
        form->addRow("From (dBFS):", txtFrom_);
        form->addRow("To (dBFS):", txtTo_);
        form2->addRow("Step (dB):", txtCount_);
        form2->addRow("Frequency (Hz):", txtFixed_);
        chkPowerAxis_ = new QCheckBox("Against output power (W)");
        chkPowerAxis_->setObjectName("chkPowerAxis");
        chkPowerAxis_->setToolTip(
            "Draw against the power across the load on a logarithmic axis (Setup > Calibration: the input's "
            "volts and a load)");
        connect(chkPowerAxis_, &QCheckBox::toggled, this, [this] { Redraw(); });
        form2->addRow(chkPowerAxis_);
    }
    if (!frequency) {
        row->addLayout(form);
        row->addLayout(form2);
    }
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

// The points the settings shown make; throws SweepSettingsError (its text names the field)
// when they make no sweep.
// The settings shown, as the run about to start takes them (the fields read as numbers
// already).
SweepOptions MeasurementSweepWindow::ShownOptions(SweepMethod method) const {
    const auto number = [](QLineEdit* box) {
        return box != nullptr ? box->text().trimmed().toDouble() : 0.0;
    };
    SweepOptions options;
    options.kind = kind_;
    options.method = method;
    options.frequencyToGiven = true;
    if (kind_ == SweepKind::kFrequency) {
        options.frequency.fromHz = number(txtFrom_);
        options.frequency.toHz = number(txtTo_);
        options.frequency.pointsPerOctave = static_cast<std::int32_t>(number(txtCount_));
        options.frequency.levelDbfs = number(txtFixed_);
        options.sweptSeconds = number(txtLength_);
    } else {
        // The sweep's kind decides which part of the options is filled; the other part keeps its
        // defaults.
        options.level.frequencyHz = number(txtFixed_);
        options.level.fromDbfs = number(txtFrom_);
        options.level.toDbfs = number(txtTo_);
        options.level.stepDb = number(txtCount_);
    }
    return options;
}

// Reads the fields afresh and changes nothing in the window, so both the live plan and the start
// can use it. Errors leave as exceptions: ShowPlan puts their text in the label, StartSweep in a
// message.
std::vector<measure::SweepPoint> MeasurementSweepWindow::PlannedPoints() const {
    const bool frequency = kind_ == SweepKind::kFrequency;
    const auto number = [](QLineEdit* box, const char* what) {
        bool ok = false;
        const double value = box->text().trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(value)) {
            throw measure::SweepSettingsError(std::string(what) + " is not a number");
        }
        return value;
    };
    const double from = number(txtFrom_, "The start");
    const double to = number(txtTo_, "The end");
    const double count = number(txtCount_, frequency ? "The points per octave" : "The step");
    const double fixed = number(txtFixed_, frequency ? "The level" : "The frequency");
    if (frequency) {
        // The limit also keeps the conversion to a 32-bit integer in range. 3 passes; 2.5 differs
        // from its floor of 2 and throws, as does 1001.
        if (count != std::floor(count) || std::abs(count) > 1000) {
            throw measure::SweepSettingsError("The points per octave are a whole number");
        }
        return measure::FrequencySweepPoints({from, to, static_cast<std::int32_t>(count), fixed},
                                             links_.sampleRate());
    }
    // The order of the values differs from the frequency sweep's: here the fixed value comes first
    // and the step last.
    return measure::LevelSweepPoints({fixed, from, to, count}, links_.sampleRate());
}

// Before a sweep: what Start will measure, or why it cannot.
void MeasurementSweepWindow::ShowPlan() {
    // During a run the label belongs to the progress text, which the plan must not overwrite.
    if (running()) {
        return;
    }
    // A swept sine has no list of points, so the label repeats the field texts as typed; its
    // settings are checked when it starts.
    if (cmbMethod_ != nullptr && cmbMethod_->currentIndex() == 1) {
        lblPoint_->setText("One swept sine from " + txtFrom_->text() + " to " + txtTo_->text() + " Hz in " +
                           txtLength_->text() + " s at " + txtFixed_->text() + " dBFS");
        return;
    }
    try {
        const std::vector<measure::SweepPoint> points = PlannedPoints();
        const bool frequency = kind_ == SweepKind::kFrequency;
        const measure::SweepPoint& first = points.front();
        const measure::SweepPoint& last = points.back();
        lblPoint_->setText(QString::number(points.size()) + (points.size() == 1 ? " point: " : " points: ") +
                           (frequency ? QString::number(first.frequencyHz, 'f', 2) + " to " +
                                            QString::number(last.frequencyHz, 'f', 2) + " Hz at " +
                                            QString::number(first.levelDbfs, 'f', 2) + " dBFS"
                                      : QString::number(first.levelDbfs, 'f', 2) + " to " +
                                            QString::number(last.levelDbfs, 'f', 2) + " dBFS at " +
                                            QString::number(first.frequencyHz, 'f', 2) + " Hz"));
    } catch (const std::exception& e) {
        // This runs at each edit, so a half-typed number shows its error in the label instead of
        // opening a message.
        lblPoint_->setText(QString::fromStdString(e.what()));
    }
}

// Unlike PlannedPoints, this reports the error itself and puts the focus on the field. value is
// overwritten even on failure, so callers must not use it after a false result.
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
    // Asks the session and not running(), because a sweep started elsewhere on the same session
    // must block this one too.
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
    if (kind_ == SweepKind::kFrequency && cmbMethod_ != nullptr && cmbMethod_->currentIndex() == 1) {
        double from = 0.0;
        double to = 0.0;
        double level = 0.0;
        if (!ReadNumber(txtFrom_, "The start", from) || !ReadNumber(txtTo_, "The end", to) ||
            !ReadNumber(txtFixed_, "The level", level)) {
            return false;
        }
        return StartSwept(from, to, level);
    }
    try {
        // Planned before anything is cleared: if the settings make no sweep, this throws and the
        // results shown earlier stay available.
        points_ = PlannedPoints();
        MeasurementSweepSession::Observer observer;
        observer.pointMeasured = [this](const measure::SweepRun& run) { PointMeasured(run); };
        observer.ended = [this](const measure::SweepRun& run) { Ended(run); };
        rows_.clear();
        response_.clear();
        showsSwept_ = false;
        completed_ = false;
        // Recorded at the start, so that storing later uses the settings of the run and not
        // whatever the fields have been changed to since.
        runOptions_ = ShownOptions(SweepMethod::kStepped);
        // Set before the session starts, so that running() is already true for an observer called
        // from within Start.
        ours_ = true;
        SetRunning(true);
        links_.session->Start(points_, links_.sampleRate(), std::move(observer));
    } catch (const std::exception& e) {
        // Undoes the two steps above, or the window would stay locked with no run to end it.
        ours_ = false;
        SetRunning(false);
        messages_.Show(e.what(), MessageIcon::kInformation);
        return false;
    }
    // Asked again because run() is dereferenced here, which needs a sweep that is still going on.
    if (running()) {
        prgSweep_->setTextVisible(true);
        ShowProgress(*links_.session->run());
    }
    Redraw();
    return true;
}

bool MeasurementSweepWindow::StartSwept(double from, double to, double level) {
    double seconds = 0.0;
    if (!ReadNumber(txtLength_, "The length", seconds)) {
        return false;
    }
    try {
        const measure::SweptSineSettings settings{from, to, seconds, level};
        MeasurementSweepSession::SweptObserver observer;
        observer.progressed = [this](const measure::SweptSineRun& run) { SweptProgressed(run); };
        observer.ended = [this](const measure::SweptSineRun& run, bool completed) {
            SweptEnded(run, completed);
        };
        // Throws on unusable settings before the earlier results are cleared.
        measure::CheckSweptSineSettings(settings, links_.sampleRate());
        rows_.clear();
        response_.clear();
        showsSwept_ = true;
        completed_ = false;
        runOptions_ = ShownOptions(SweepMethod::kSwept);
        sweptFrom_ = from;
        sweptTo_ = to;
        ours_ = true;
        SetRunning(true);
        links_.session->StartSwept(settings, links_.sampleRate(), std::move(observer));
    } catch (const std::exception& e) {
        ours_ = false;
        SetRunning(false);
        messages_.Show(e.what(), MessageIcon::kInformation);
        return false;
    }
    // A swept sine counts in percent, since it has no points to count.
    prgSweep_->setRange(0, 100);
    prgSweep_->setValue(0);
    prgSweep_->setFormat("%p %");
    if (const measure::SweptSineRun* run = links_.session->sweptRun()) {
        // The length shown comes from the run's own sweep, not from the text typed in the field.
        lblPoint_->setText("Sweeping " + QString::number(from) + " Hz to " + QString::number(to) + " Hz in " +
                           QString::number(run->sweep().seconds(), 'f', 2) + " s");
    }
    Redraw();
    return true;
}

void MeasurementSweepWindow::SweptProgressed(const measure::SweptSineRun& run) {
    // The run's progress is scaled to the bar's range of 0 to 100: 0.374 becomes 37.
    prgSweep_->setValue(static_cast<int>(std::lround(100.0 * run.progress())));
}

// There are three outcomes: a response, whose rows are copied; a run that came to its end without
// one, which shows the run's error; and a stopped run. Only the first sets completed_, so only
// that one can be stored.
void MeasurementSweepWindow::SweptEnded(const measure::SweptSineRun& run, bool completed) {
    ours_ = false;
    const measure::SweptSineResponse* response = completed ? run.response() : nullptr;
    if (response != nullptr) {
        response_ = run.denseRows();
        rows_ = run.steppedRows();
        completed_ = true;
        prgSweep_->setValue(100);
        lblPoint_->setText(
            "Completed: latency " +
            QString::number(
                1000.0 * static_cast<double>(response->latencyFrames()) / run.sweep().sampleRate(), 'f', 1) +
            " ms");
    } else {
        lblPoint_->setText(completed ? QString::fromStdString(run.error()) : QString("Stopped"));
    }
    // Called after the results and completed_ are set, because it reads them to enable the save
    // and store buttons.
    SetRunning(false);
    Redraw();
}

// Points per octave apply to the stepped method and the length to the swept sine, so one of the
// two fields is enabled at a time, and neither during a run.
void MeasurementSweepWindow::MethodChanged() {
    const bool swept = cmbMethod_->currentIndex() == 1;
    txtCount_->setEnabled(!running() && !swept);
    txtLength_->setEnabled(!running() && swept);
    ShowPlan();
}

void MeasurementSweepWindow::StopSweep() {
    // Leaves the session alone when its sweep is not this window's.
    if (running()) {
        links_.session->Stop();
    }
}

bool MeasurementSweepWindow::running() const {
    // Both parts are needed: the session may be running a sweep for someone else, and ours_ alone
    // does not show that the session is at work.
    return ours_ && links_.session->running();
}

void MeasurementSweepWindow::PointMeasured(const measure::SweepRun& run) {
    // The full set of rows is taken each time instead of adding the new ones, so rows_ matches the
    // run even if a call brings more than one point.
    rows_ = run.rows();
    ShowProgress(run);
    Redraw();
}

// Also called for a stopped sweep. The rows measured so far are kept and can be saved, but with
// completed_ false they cannot be stored in the library.
void MeasurementSweepWindow::Ended(const measure::SweepRun& run) {
    ours_ = false;
    rows_ = run.rows();
    completed_ = run.completed();
    // There are two rows a point, left and right, so 14 rows count as 7 points.
    prgSweep_->setValue(static_cast<int>(rows_.size() / 2));
    lblPoint_->setText(run.completed() ? "Completed"
                                       : "Stopped after " + QString::number(rows_.size() / 2) + " points");
    SetRunning(false);
    Redraw();
}

void MeasurementSweepWindow::ShowProgress(const measure::SweepRun& run) {
    prgSweep_->setRange(0, static_cast<int>(run.pointCount()));
    prgSweep_->setValue(static_cast<int>(run.rows().size() / 2));
    prgSweep_->setFormat("%v of %m points");
    // The index is used only while the run goes on, when there is a current point to look up. It
    // counts from 0, so index 0 is shown as point 1.
    if (run.running()) {
        lblPoint_->setText("Measuring point " + QString::number(run.pointIndex() + 1) + " of " +
                           QString::number(run.pointCount()) + ": " +
                           PointText(run.points()[run.pointIndex()]));
    }
}

void MeasurementSweepWindow::SetRunning(bool running) {
    cmdStart_->setEnabled(!running);
    cmdStop_->setEnabled(running);
    // The loop treats the two kinds alike; the block after it then narrows txtCount_ by method, so
    // it must come second.
    for (QLineEdit* box : {txtFrom_, txtTo_, txtCount_, txtFixed_}) {
        box->setEnabled(!running);
    }
    if (cmbMethod_ != nullptr) {
        cmbMethod_->setEnabled(!running);
        const bool swept = cmbMethod_->currentIndex() == 1;
        txtCount_->setEnabled(!running && !swept);
        txtLength_->setEnabled(!running && swept);
    }
    // Nothing to save before a point is measured.
    const bool measured = !rows_.empty() || !response_.empty();
    cmdSaveCsv_->setEnabled(!running && measured);
    cmdSavePicture_->setEnabled(!running && measured);
    // Storing asks for more than saving does: a run that came to its end and a library to store
    // in.
    cmdStoreInLibrary_->setEnabled(!running && completed_ && static_cast<bool>(links_.store));
}

settings::InputCalibration MeasurementSweepWindow::Calibration() const {
    // Calling an unset std::function would throw, so without a link a default calibration is used.
    return links_.calibration ? links_.calibration() : settings::InputCalibration{};
}

// Commit comes after the whole content is written; if Write throws, it is never reached. Only
// SafeFileError becomes a message here, and other exceptions pass on to the caller.
bool MeasurementSweepWindow::WriteFile(const std::string& path, const std::string& bytes, const char* what) {
    try {
        SafeFileWriter file(path);
        file.Write(bytes);
        file.Commit();
    } catch (const SafeFileError& e) {
        messages_.Show(std::string("The ") + what + " cannot be written:\r" + e.what(),
                       MessageIcon::kExclamation);
        return false;
    }
    return true;
}

bool MeasurementSweepWindow::SaveCsvTo(const std::string& path) {
    // A swept sine saves its dense response, while a stepped sweep saves its measured rows with
    // the input's calibration. showsSwept_ describes the results held, not the method now chosen
    // in the box.
    if (showsSwept_) {
        return WriteFile(path, measure::ResponseCsv(response_), "CSV file");
    }
    return WriteFile(path, measure::SweepCsv(rows_, Calibration()), "CSV file");
}

bool MeasurementSweepWindow::StoreInLibrary(const std::string& name, const std::string& dutSerial,
                                            const std::string& notes) {
    // Repeats the conditions of the store button, because this method is public and can be called
    // without it.
    if (!completed_ || running() || !links_.store) {
        return false;
    }
    SweepToStore sweep;
    sweep.options = runOptions_;
    sweep.options.store.name = name;
    sweep.options.store.dutSerial = dutSerial;
    sweep.options.store.notes = notes;
    if (showsSwept_) {
        const measure::SweptSineRun* run = links_.session->sweptRun();
        // The response is a pointer into the session's run, not a copy, so the run must stay in
        // place until the store call returns.
        sweep.response = run != nullptr ? run->response() : nullptr;
        if (sweep.response == nullptr) {
            return false;
        }
        sweep.tables = {{"sweep", measure::SweepCsv(rows_)}, {"response", measure::ResponseCsv(response_)}};
    } else {
        // A stepped sweep has no dense response, so its second table is derived from the measured
        // rows.
        sweep.tables = {{"sweep", measure::SweepCsv(rows_, Calibration())},
                        {"response", measure::ResponseCsv(measure::StepResponseRows(rows_))}};
    }
    // The storer reports failure through its text; an empty one means the sweep was stored.
    const std::string error = links_.store(sweep);
    if (!error.empty()) {
        messages_.Show("The measurement cannot be stored:\r" + error, MessageIcon::kExclamation);
        return false;
    }
    return true;
}

// Draws the whole window, settings included, as a PNG in memory first, so that the file goes
// through the same WriteFile as the CSV.
bool MeasurementSweepWindow::SavePictureTo(const std::string& path) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    grab().save(&buffer, "PNG");
    // The size is passed explicitly because PNG data contains zero bytes, at which a plain C
    // string would end.
    return WriteFile(path, std::string(png.constData(), static_cast<std::size_t>(png.size())), "picture");
}

// The first time it opens, beside the main window where the screen has room, else over it,
// by the rule every window of the program opens by; a title bar lower than another window
// already there, so that the two never lie one over the other.
void MeasurementSweepWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (placed_ || links_.owner == nullptr) {
        return;
    }
    // Placed once only, so reopening the window does not undo a position the user has moved it to.
    placed_ = true;
    PlaceBeside(*this, *links_.owner, size());
}

void MeasurementSweepWindow::closeEvent(QCloseEvent* event) {
    // By default Qt only hides a closed widget, so without this the sweep would go on playing with
    // its window out of sight.
    StopSweep();
    event->accept();
}

}  // namespace qm::app
