/*
 * The dialog that starts a sound-path check, shows its findings in a table and offers two
 * remedies: another sample rate and the system's mixer. RunCheck hands over to the controller,
 * whose callbacks move the progress bar and end in ShowFindings, which fills the table and decides
 * which remedy is enabled. UseOfferedRate switches the streams and leads back into RunCheck.
 * Closing the dialog cancels a check that is still running.
 */
#include "app/pathcheck/PathCheckWindow.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

#include "app/controls/ScreenFit.h"
#include "app/pathcheck/PathCheckController.h"
#include "app/window/MainWindow.h"
#include "settings/SettingKeys.h"
#include "settings/SettingValues.h"

namespace qm::app {
namespace {

constexpr std::int32_t kUsualDeviceRate = 48000;  // Hz: what most sound servers run devices at

// Two decimals, never "-0.00".
QString Fixed(double value) {
    // -0.004 rounds to negative zero, which compares equal to 0.0 and is replaced by it, giving
    // "0.00"; -0.016 gives "-0.02".
    const double rounded = std::round(value * 100.0) / 100.0;
    return QString::number(rounded == 0.0 ? 0.0 : rounded, 'f', 2);
}

// NaN marks a finding without a value, such as a channel that does not come back.
QString Decibels(double value) {
    return std::isnan(value) ? QString("none") : Fixed(value) + " dB";
}

QString Polarity(int sign) {
    return sign > 0 ? QString("normal") : sign < 0 ? QString("inverted") : QString("does not come back");
}

}  // namespace

// The controller is a child of the dialog, so the callbacks set below, which capture this, do not
// outlive it.
frmCheckPath::frmCheckPath(frmMain& window, settings::SettingsStore& store, QWidget* parent)
    : QDialog(parent), window_(window), store_(store), controller_(new PathCheckController(window, this)) {
    setObjectName("frmCheckPath");
    setWindowTitle("Check Sound Path");
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        "Plays a known sequence on the output device and compares what comes back at the input device: "
        "connect the output to the input with a cable, or choose the output's monitor as the input. "
        "It plays loud noise for about two seconds: turn speakers down.");
    intro->setWordWrap(true);
    layout->addWidget(intro);

    prgCheck_ = new QProgressBar;
    prgCheck_->setObjectName("prgCheck");
    prgCheck_->setRange(0, 100);
    prgCheck_->setValue(0);
    layout->addWidget(prgCheck_);

    tblFindings_ = new QTableWidget(0, 3);
    tblFindings_->setObjectName("tblFindings");
    tblFindings_->setHorizontalHeaderLabels({"Finding", "Left", "Right"});
    tblFindings_->verticalHeader()->hide();
    tblFindings_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblFindings_->setWordWrap(false);
    tblFindings_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tblFindings_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    tblFindings_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    // Room for the nine findings in the dialog's own font.
    const QFontMetrics fm = tblFindings_->fontMetrics();
    tblFindings_->setMinimumSize(58 * fm.averageCharWidth(), (kFindingRows + 2) * (fm.height() + 6));
    layout->addWidget(tblFindings_);

    lblVerdict_ = new QLabel("Not checked yet.");
    lblVerdict_->setObjectName("lblVerdict");
    lblVerdict_->setWordWrap(true);
    layout->addWidget(lblVerdict_);

    auto* buttons = new QHBoxLayout;
    cmdRun_ = new QPushButton("&Run Check");
    cmdRun_->setObjectName("cmdRun");
    cmdUseRate_ = new QPushButton;
    cmdUseRate_->setObjectName("cmdUseRate");
    cmdUseRate_->setToolTip(
        "Switch the program's streams to the rate the device most likely runs at, and check again");
    // Both remedies stay disabled until FillFindings sees a result that calls for them.
    cmdUseRate_->setEnabled(false);
    cmdMixer_ = new QPushButton("Output &Mixer...");
    cmdMixer_->setObjectName("cmdMixer");
    cmdMixer_->setToolTip("Open the system's mixer to set the output's volume to 100 %");
    cmdMixer_->setEnabled(false);
    auto* close = new QPushButton("&Close");
    close->setObjectName("cmdClose");
    buttons->addWidget(cmdRun_);
    buttons->addWidget(cmdUseRate_);
    buttons->addWidget(cmdMixer_);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(cmdRun_, &QPushButton::clicked, this, &frmCheckPath::RunCheck);
    connect(cmdUseRate_, &QPushButton::clicked, this, &frmCheckPath::UseOfferedRate);
    connect(cmdMixer_, &QPushButton::clicked, this, &frmCheckPath::OpenOutputMixer);
    // Close takes the same way as Escape, through reject, so both cancel a running check.
    connect(close, &QPushButton::clicked, this, &frmCheckPath::reject);
    controller_->onProgress = [this](double progress) {
        // Rounded to whole percent: 0.426 shows as 43.
        prgCheck_->setValue(static_cast<int>(std::lround(progress * 100.0)));
    };
    controller_->onFinished = [this](const engine::PathFindings& findings, const std::string& verdict) {
        ShowFindings(findings, verdict);
    };
    cmdUseRate_->setText("Use " + QString::number(offeredRate()) + " Hz");
}

// At 48000 Hz the offer is 44100; at any other rate, 96000 for instance, it is 48000. The offer
// thus changes whenever the window's rate does.
std::int32_t frmCheckPath::offeredRate() const {
    return window_.sampleRate() == kUsualDeviceRate ? 44100 : kUsualDeviceRate;
}

// A refused start changes the bar and the verdict text and leaves the buttons and the earlier
// findings alone. After a successful start the buttons are locked: ShowFindings enables Run again,
// while the two remedies wait for FillFindings.
void frmCheckPath::RunCheck() {
    std::string error;
    prgCheck_->setValue(0);
    if (!controller_->Start(error)) {
        lblVerdict_->setText(QString::fromStdString(error));
        return;
    }
    cmdRun_->setEnabled(false);
    cmdUseRate_->setEnabled(false);
    cmdMixer_->setEnabled(false);
    tblFindings_->setRowCount(0);
    lblVerdict_->setText("Checking...");
}

void frmCheckPath::ShowFindings(const engine::PathFindings& f, const std::string& verdict) {
    cmdRun_->setEnabled(true);
    lblVerdict_->setText(QString::fromStdString(verdict));
    tblFindings_->setRowCount(0);
    // With any other status the table stays empty and both remedies stay disabled; the verdict
    // alone tells what happened.
    if (f.status == engine::PathFindings::Status::kDone) {
        FillFindings(f);
    }
    GrowToContents();
}

// A verdict of several lines takes room of its own below the table, never over it: the
// dialog grows as far as its screen allows.
void frmCheckPath::GrowToContents() {
    // The layout is brought up to date first, so that the size hint counts the new verdict. Width
    // and height are each taken as the larger value, so the dialog never shrinks here: 600 x 400
    // with a hint of 500 x 450 becomes 600 x 450.
    layout()->activate();
    const QSize wanted = size().expandedTo(sizeHint()).expandedTo(minimumSizeHint());
    if (wanted != size()) {
        ResizeWithinScreen(*this, wanted);
        KeepOnScreen(*this);
    }
}

// Appends to a table that ShowFindings has emptied. A 16-bit stream gives nine rows, a wider one
// ten.
void frmCheckPath::FillFindings(const engine::PathFindings& f) {
    const auto row = [this](const QString& name, const QString& left, const QString& right) {
        const int r = tblFindings_->rowCount();
        tblFindings_->insertRow(r);
        tblFindings_->setItem(r, 0, new QTableWidgetItem(name));
        tblFindings_->setItem(r, 1, new QTableWidgetItem(left));
        // A null QString is the mark for a value that holds for both channels; an empty but
        // non-null text would get a cell of its own.
        if (right.isNull()) {
            tblFindings_->setSpan(r, 1, 1, 2);  // one value for both channels
        } else {
            tblFindings_->setItem(r, 2, new QTableWidgetItem(right));
        }
    };
    // 480 frames at 48000 Hz are 10.0 ms.
    const double ms = 1000.0 * static_cast<double>(f.latencyFrames) / f.sampleRate;
    row("Delay", QString("%1 frames (%2 ms)").arg(f.latencyFrames).arg(ms, 0, 'f', 1), QString());
    row("Bit-exact", f.bitExact ? "yes" : "no", QString());
    // A value of 16 reads "16 of 24 (the low 8 bits are lost)"; 0 means nothing was cut and reads
    // "all 24".
    if (f.format != SampleFormat::kInt16) {
        // The wider streams' sequence is on the 24-bit grid; a path that cuts low bits shows here.
        row("Bits carried",
            f.truncatedToBits > 0 ? QString("%1 of 24 (the low %2 bits are lost)")
                                        .arg(f.truncatedToBits)
                                        .arg(24 - f.truncatedToBits)
                                  : QString("all 24"),
            QString());
    }
    row("Gain at 1000 Hz", Decibels(f.gainDb[0]), Decibels(f.gainDb[1]));
    row("Resampled", (f.resampled ? "yes" : "no") + QString(", clock drift %1 ppm").arg(Fixed(f.driftPpm)),
        QString());
    row("Channels", QString::fromStdString(f.channels), QString());
    row("Polarity", Polarity(f.polarity[0]), Polarity(f.polarity[1]));
    row("Crosstalk from the other side", Decibels(f.crosstalkDb[0]), Decibels(f.crosstalkDb[1]));
    const auto dbfs = [](double v) {
        return std::isnan(v) ? QString("none") : QString::number(v, 'f', 2) + " dBFS";
    };
    row("DC offset", dbfs(f.dcDbfs[0]), dbfs(f.dcDbfs[1]));
    row("Noise and distortion of the path", Decibels(f.residualDb[0]), Decibels(f.residualDb[1]));
    tblFindings_->resizeRowsToContents();

    // Written again for each result, because UseOfferedRate may have changed the window's rate
    // since the dialog was built.
    cmdUseRate_->setText("Use " + QString::number(offeredRate()) + " Hz");
    cmdUseRate_->setEnabled(f.resampled);
    // One channel that is off by 0.01 dB or more is enough, and a channel without a gain does not
    // count: 0.004 dB left and -0.5 dB right enable the mixer button. It also needs the window's
    // mixer action, which OpenOutputMixer triggers.
    const bool levelChanged = (!std::isnan(f.gainDb[0]) && std::abs(f.gainDb[0]) >= 0.01) ||
                              (!std::isnan(f.gainDb[1]) && std::abs(f.gainDb[1]) >= 0.01);
    cmdMixer_->setEnabled(levelChanged && window_.findChild<QAction*>("mnuPlayControl") != nullptr);
}

// As the device dialog does on OK with another rate: the rate stored, a playing signal
// stopped, the streams built again; then the check runs again.
void frmCheckPath::UseOfferedRate() {
    // Taken once, before the switch: offeredRate() follows the window's rate and could name the
    // other rate afterwards.
    const std::int32_t rate = offeredRate();
    audio::AudioStreams* streams = window_.streams();
    if (streams == nullptr) {
        return;
    }
    // The setting holds the rate's position in kSampleRates, not the rate in Hz. A rate missing
    // from the list would leave the setting as it was.
    for (std::size_t i = 0; i < settings::kSampleRates.size(); ++i) {
        if (settings::kSampleRates[i] == rate) {
            settings::WriteWholeNumber(store_, settings::kSampleRateDeviceDialog,
                                       static_cast<std::int32_t>(i));
        }
    }
    // A caption that begins with "Sto" marks the button whose signal is playing, and pressing it
    // then stops that signal. Without the test a press could start one instead. Both buttons are
    // looked at, since either may be the one that plays.
    if (window_.generatorRunning()) {
        if (window_.Command1Caption().starts_with("Sto")) {
            window_.PressCommand1();
        }
        if (window_.cmdStartMemoryCaption().starts_with("Sto")) {
            window_.PressCmdStartMemory();
        }
    }
    // The window and the streams must agree on the rate, because the controller builds its run
    // from the window's rate while the streams do the playing.
    window_.SetSampleRate(rate);
    streams->SetSampleRate(rate);
    if (!streams->ReStart()) {
        lblVerdict_->setText("The streams could not be opened at " + QString::number(rate) +
                             " Hz: choose the devices in Setup > Select Sound Cards.");
        cmdUseRate_->setEnabled(false);
        return;
    }
    RunCheck();
}

void frmCheckPath::OpenOutputMixer() {
    // Looked up at each press; without such an action nothing happens.
    if (auto* mixer = window_.findChild<QAction*>("mnuPlayControl")) {
        mixer->trigger();
    }
}

// The cancel must come first: the controller has no destructor that would restore the mute box and
// the volume, and it goes when the closed dialog is deleted.
void frmCheckPath::reject() {
    controller_->Cancel();
    QDialog::reject();
}

// Keeps to one dialog per window: an open one is found among the window's children and brought to
// the front. A closed one deletes itself, so the next call builds a new one.
void ShowCheckPathWindow(frmMain& window, settings::SettingsStore& store) {
    if (auto* open = window.findChild<frmCheckPath*>()) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto* dialog = new frmCheckPath(window, store, &window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

}  // namespace qm::app
