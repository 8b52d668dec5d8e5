/*
 * Lets the person set the volts of a full-scale sine for both input channels and the output, and
 * the load in ohms, by typing them or by deriving them from a voltmeter's reading. The sound side
 * is reached through the functions in `links_`, each tested before its call because it may be
 * empty: they give the captured and played levels, start and stop the tone and open the help. A
 * derived value goes into its text field only; accept() checks the fields and moves them into
 * `input_` and `output_`. `playing_` records whether this dialog's tone is on, so that closing
 * stops it.
 */
#include "app/window/CalibrationDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "common/NumberText.h"
#include "engine/Calibration.h"

namespace qm::app {
namespace {

constexpr int kRefreshMs = 250;
// Counts significant digits, not decimals, both in the fields and in the voltmeter readings
// repeated in the status line.
constexpr int kVoltsDigits = 6;

// Six significant digits (and every digit before the point) in the plain decimal form the
// fields read back: no exponent, also for a few microvolts or a million ohms.
QString VoltsText(double value) {
    // An uncalibrated value shows as an empty field, which FieldValue reads back as 0. Returning
    // early also keeps such a value away from the logarithm.
    if (!engine::IsCalibrated(value)) {
        return {};
    }
    // The power of ten of the first digit sets the number of decimals. 0.00123456 has magnitude -3
    // and gets 6 - 1 + 3 = 8 decimals; 2.5 has magnitude 0 and gets 5, "2.50000", cut to "2.5"
    // below. For 1234567 the sum is -1, raised to 0, so the whole number stays complete.
    const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    QString text = QString::number(value, 'f', std::max(0, kVoltsDigits - 1 - magnitude));
    // Zeros are cut only after a decimal point: 1000000 is printed without one and would otherwise
    // shrink to "1".
    if (text.contains('.')) {
        while (text.endsWith('0')) {
            text.chop(1);
        }
        if (text.endsWith('.')) {
            text.chop(1);
        }
    }
    return text;
}

// An empty field is 0 (not calibrated); otherwise a plain decimal number, 0 or above.
std::optional<double> FieldValue(const QLineEdit* field) {
    const QString text = field->text().trimmed();
    if (text.isEmpty()) {
        return 0.0;
    }
    const std::optional<double> value = ParseDecimal(text.toStdString());
    // Nothing is returned for a text that is no number or is negative, which callers must keep
    // apart from the 0 of an empty field.
    if (!value || *value < 0.0) {
        return std::nullopt;
    }
    return value;
}

QLineEdit* NumberField(const QString& name, const QString& tip) {
    auto* field = new QLineEdit;
    field->setObjectName(name);
    field->setToolTip(tip);
    field->setMaximumWidth(110);
    return field;
}

// A level that is not finite, such as the minus infinity of silence, is shown as "no tone" instead
// of a number.
QString LevelText(const char* what, double dbfs) {
    return std::isfinite(dbfs) ? QString("%1 %2 dBFS").arg(what).arg(dbfs, 0, 'f', 2)
                               : QString("%1 no tone").arg(what);
}

}  // namespace

// Copies the calibration into `input_` and `output_`, which keep these starting values until
// accept() replaces them. The widgets come first and the timer last, because RefreshLevels writes
// to labels that must exist by then.
CalibrationDialog::CalibrationDialog(const settings::InputCalibration& input, double outputFullScaleVrms,
                                     const QString& inputName, const QString& outputName,
                                     CalibrationLinks links, QWidget* parent)
    : QDialog(parent), links_(std::move(links)), input_(input), output_(outputFullScaleVrms) {
    setObjectName("frmCalibration");
    setWindowTitle("Calibration");
    auto* layout = new QVBoxLayout(this);

    auto* inputBox = new QGroupBox("Input: " + inputName);
    inputBox->setObjectName("frameCalibrationInput");
    auto* inputGrid = new QGridLayout(inputBox);
    inputGrid->addWidget(new QLabel("Full-scale sine (V RMS)"), 0, 1);
    inputGrid->addWidget(new QLabel("Voltmeter reads (V RMS)"), 0, 2);
    // Row 0 holds the column titles, so channel 0 is in row 1 and channel 1 in row 2; the load
    // follows in row 3.
    for (int channel = 0; channel < 2; ++channel) {
        const auto c = static_cast<std::size_t>(channel);
        const QString side = channel == 0 ? "Left" : "Right";
        inputGrid->addWidget(new QLabel(side + ":"), channel + 1, 0);
        txtInputVolts_[c] =
            NumberField(QString("txtInputVolts%1").arg(channel),
                        "Volts RMS of a full-scale sine at this input; empty: not calibrated");
        txtInputVolts_[c]->setText(VoltsText(input.fullScaleVrms[c]));
        inputGrid->addWidget(txtInputVolts_[c], channel + 1, 1);
        txtInputReading_[c] = NumberField(QString("txtInputReading%1").arg(channel),
                                          "What a voltmeter reads of the sine at this input now");
        inputGrid->addWidget(txtInputReading_[c], channel + 1, 2);
        auto* take = new QPushButton("From Reading");
        take->setObjectName(QString("cmdInputFromReading%1").arg(channel));
        take->setToolTip("The full-scale volts from the voltmeter's reading and the level captured now");
        // The channel is captured by value because the loop variable is gone by the time the
        // button is clicked.
        connect(take, &QPushButton::clicked, this, [this, channel] { TakeInputReading(channel); });
        inputGrid->addWidget(take, channel + 1, 3);
        lblCaptured_[c] = new QLabel;
        lblCaptured_[c]->setObjectName(QString("lblCaptured%1").arg(channel));
        // Reserves room for a long reading, so that the columns do not shift as the text changes
        // with each refresh.
        lblCaptured_[c]->setMinimumWidth(
            lblCaptured_[c]->fontMetrics().horizontalAdvance("Captured: -100.00 dBFS") + 8);
        inputGrid->addWidget(lblCaptured_[c], channel + 1, 4);
    }
    inputGrid->addWidget(new QLabel("Load (ohms):"), 3, 0);
    txtLoad_ = NumberField("txtLoad", "The load across the input, for the power reading; empty: no power");
    // The load is in ohms but uses the same formatting as the volts, with an empty field when
    // there is none.
    txtLoad_->setText(VoltsText(input.loadOhms));
    inputGrid->addWidget(txtLoad_, 3, 1);
    layout->addWidget(inputBox);

    auto* outputBox = new QGroupBox("Output: " + outputName);
    outputBox->setObjectName("frameCalibrationOutput");
    auto* outputGrid = new QGridLayout(outputBox);
    outputGrid->addWidget(new QLabel("Full-scale sine (V RMS)"), 0, 1);
    outputGrid->addWidget(new QLabel("Voltmeter reads (V RMS)"), 0, 2);
    outputGrid->addWidget(new QLabel("Both:"), 1, 0);
    txtOutputVolts_ =
        NumberField("txtOutputVolts", "Volts RMS of a full-scale sine at the output; empty: not calibrated");
    txtOutputVolts_->setText(VoltsText(outputFullScaleVrms));
    outputGrid->addWidget(txtOutputVolts_, 1, 1);
    txtOutputReading_ =
        NumberField("txtOutputReading", "What a voltmeter reads at the output while the 1 kHz sine plays");
    outputGrid->addWidget(txtOutputReading_, 1, 2);
    auto* takeOutput = new QPushButton("From Reading");
    takeOutput->setObjectName("cmdOutputFromReading");
    connect(takeOutput, &QPushButton::clicked, this, [this] { TakeOutputReading(); });
    outputGrid->addWidget(takeOutput, 1, 3);
    cmdPlayTone_ = new QPushButton("Play 1 kHz");
    cmdPlayTone_->setObjectName("cmdPlayTone");
    cmdPlayTone_->setCheckable(true);
    cmdPlayTone_->setToolTip("Plays a 1000 Hz sine at the generator's maximum for one tone on both channels");
    // `toggled` also fires when the code changes the button, not just on a click, which is why
    // PlayToggled blocks signals while it resets it.
    connect(cmdPlayTone_, &QPushButton::toggled, this, [this](bool on) { PlayToggled(on); });
    outputGrid->addWidget(cmdPlayTone_, 2, 1);
    lblPlayed_ = new QLabel;
    lblPlayed_->setObjectName("lblPlayed");
    outputGrid->addWidget(lblPlayed_, 2, 2, 1, 3);
    layout->addWidget(outputBox);

    lblStatus_ = new QLabel;
    lblStatus_->setObjectName("lblCalibrationStatus");
    lblStatus_->setWordWrap(true);
    layout->addWidget(lblStatus_);
    auto* buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);
    connect(buttons, &QDialogButtonBox::accepted, this, &CalibrationDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CalibrationDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [this] {
        if (links_.help) {
            links_.help();
        }
    });
    layout->addWidget(buttons);

    refresh_ = new QTimer(this);
    refresh_->setInterval(kRefreshMs);
    connect(refresh_, &QTimer::timeout, this, [this] { RefreshLevels(); });
    refresh_->start();
    // Fills the labels at once; the timer's first tick comes only after a full interval.
    RefreshLevels();
}

CalibrationDialog::~CalibrationDialog() {
    // Covers a dialog destroyed without passing through done(), which would leave the tone
    // sounding. After done() has stopped the tone `playing_` is false and nothing is sent twice.
    if (playing_ && links_.playTone) {
        links_.playTone(false);
    }
}

void CalibrationDialog::Say(const QString& text) {
    lblStatus_->setText(text);
}

// Runs on each timer tick and whenever the tone starts or stops. Without a link for the captured
// level the label is given kNoReading.
void CalibrationDialog::RefreshLevels() {
    for (int channel = 0; channel < 2; ++channel) {
        const double dbfs = links_.capturedDbfs ? links_.capturedDbfs(channel) : engine::kNoReading;
        lblCaptured_[static_cast<std::size_t>(channel)]->setText(LevelText("Captured:", dbfs));
    }
    lblPlayed_->setText(playing_ && links_.playedDbfs ? LevelText("Playing:", links_.playedDbfs())
                                                      : QString("Not playing"));
}

void CalibrationDialog::TakeInputReading(int channel) {
    const QString side = channel == 0 ? "left" : "right";
    const std::optional<double> reading = FieldValue(txtInputReading_[static_cast<std::size_t>(channel)]);
    // The level is read once into a local, so that the volts worked out and the dBFS in the
    // message belong to the same moment.
    const double dbfs = links_.capturedDbfs ? links_.capturedDbfs(channel) : engine::kNoReading;
    // An empty field reads as 0 and is refused along with negative and unreadable ones: no
    // full-scale value can be worked out from zero volts.
    if (!reading || !(*reading > 0.0)) {
        Say("Type what the voltmeter reads at the " + side + " input, in volts RMS.");
        return;
    }
    const double fullScale = engine::FullScaleFromReading(*reading, dbfs);
    // Tests the result instead of the level, so a derived value that does not count as calibrated
    // never overwrites what the field holds.
    if (!engine::IsCalibrated(fullScale)) {
        Say("The " + side + " input captures no tone now: apply a sine and read it with the voltmeter.");
        return;
    }
    txtInputVolts_[static_cast<std::size_t>(channel)]->setText(VoltsText(fullScale));
    Say(QString("The %1 input: %2 V RMS at %3 dBFS gives %4 V at full scale.")
            .arg(side)
            .arg(*reading, 0, 'g', kVoltsDigits)
            .arg(dbfs, 0, 'f', 2)
            .arg(VoltsText(fullScale)));
}

void CalibrationDialog::TakeOutputReading() {
    const std::optional<double> reading = FieldValue(txtOutputReading_);
    // Tested before the reading, so that someone who has done neither step is told the first one
    // first.
    if (!playing_) {
        Say("Press Play 1 kHz first, then type what the voltmeter reads at the output.");
        return;
    }
    if (!reading || !(*reading > 0.0)) {
        Say("Type what the voltmeter reads at the output, in volts RMS.");
        return;
    }
    const double dbfs = links_.playedDbfs ? links_.playedDbfs() : engine::kNoReading;
    const double fullScale = engine::FullScaleFromReading(*reading, dbfs);
    if (!engine::IsCalibrated(fullScale)) {
        Say("The output's level is not known.");
        return;
    }
    txtOutputVolts_->setText(VoltsText(fullScale));
    Say(QString("The output: %1 V RMS at %2 dBFS gives %3 V at full scale.")
            .arg(*reading, 0, 'g', kVoltsDigits)
            .arg(dbfs, 0, 'f', 2)
            .arg(VoltsText(fullScale)));
}

void CalibrationDialog::PlayToggled(bool on) {
    if (on == playing_) {
        return;
    }
    // A missing playTone counts as a refusal, the same as one that returns false. `playing_` is
    // still false at this point, so the button is set back to match it.
    if (on && !(links_.playTone && links_.playTone(true))) {
        const QSignalBlocker block(cmdPlayTone_);
        cmdPlayTone_->setChecked(false);
        Say("The sine cannot play now: no output device is open, or a sweep is running.");
        return;
    }
    if (!on && links_.playTone) {
        links_.playTone(false);
    }
    // Set only after a start has succeeded, so done() and the destructor stop no tone that this
    // dialog did not start. The refresh then updates the played level without waiting for the
    // timer.
    playing_ = on;
    RefreshLevels();
}

void CalibrationDialog::accept() {
    // All four fields are read before anything is stored, so one bad field leaves `input_` and
    // `output_` as they were and the dialog open. The voltmeter fields are not looked at: a
    // reading typed without pressing From Reading has no effect.
    std::array<std::optional<double>, 2> inputs = {FieldValue(txtInputVolts_[0]),
                                                   FieldValue(txtInputVolts_[1])};
    const std::optional<double> load = FieldValue(txtLoad_);
    const std::optional<double> output = FieldValue(txtOutputVolts_);
    if (!inputs[0] || !inputs[1] || !load || !output) {
        Say("Each field takes a number in plain decimal form, 0 or above, or nothing.");
        return;
    }
    input_.fullScaleVrms = {*inputs[0], *inputs[1]};
    input_.loadOhms = *load;
    output_ = *output;
    QDialog::accept();
}

// OK and Cancel both end in done(), since QDialog's accept() and reject() call it, so one place
// stops the tone for either. Clearing `playing_` tells the destructor that this has been done.
void CalibrationDialog::done(int result) {
    if (playing_ && links_.playTone) {
        links_.playTone(false);
        playing_ = false;
    }
    QDialog::done(result);
}

}  // namespace qm::app
