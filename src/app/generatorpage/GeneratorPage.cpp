#include "app/generatorpage/GeneratorPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>

#include "app/controls/LampWidget.h"
#include "app/controls/WindowControls.h"
#include "common/NumberText.h"
#include "common/WaveTypes.h"
#include "engine/MeterBinGrid.h"
#include "engine/MeterControls.h"
#include "generator/SignalMemory.h"
#include "settings/SettingValues.h"

namespace qm::app {

GeneratorPage::GeneratorPage(generator::ToneGenerator& generator, session::GeneratorSession& session,
                             UserMessages& messages, GeneratorPageLinks links, QWidget* parent)
    : QWidget(parent),
      generator_(generator),
      session_(session),
      messages_(messages),
      links_(std::move(links)) {
    setObjectName("generatorPage");

    auto* outer = new QVBoxLayout(this);
    outer->addWidget(BuildSignalFrame());
    outer->addLayout(BuildRunRow());
    outer->addLayout(BuildImdRow());
    memory_ = new SignalMemoryPanel(generator_, *this);
    outer->addWidget(memory_, 1);
    ConnectSignalControls();
    session_.SetView(this);
}

QWidget* GeneratorPage::BuildSignalFrame() {
    auto* frame = new QGroupBox("Frequency && Signal Type");
    frame->setObjectName("frameFrequency");
    auto* g = new QGridLayout(frame);
    sldStartFreq_ = Slider("sldStartFreq", 1, sampleRate_ / 2, 5, 100, 500);
    txtGenFreq_ = NumberBox("txtGenFreq", "1000");
    sldEndFreq_ = Slider("sldEndFreq", 1, sampleRate_ / 2, 10, 100, 500);
    txtGenEndFreq_ = NumberBox("txtGenEndFreq", "0");
    sldSweepTime_ = Slider("sldSweepTime", 0, 10000, 100, 500, 1000);
    txtSweepTime_ = NumberBox("txtSweepTime", "0");
    chkLoop_ = new QCheckBox("Loop ");
    chkLoop_->setObjectName("chkLoop");
    cmbType_ = new QComboBox;
    cmbType_->setObjectName("cmbType");
    for (const WaveTypeTexts& type : kWaveTypes) {
        cmbType_->addItem(
            QString::fromUtf8(type.caption.data(), static_cast<qsizetype>(type.caption.size())));
    }
    sldLevel_ = Slider("sldLevel", -7000, 0, 10, 100, 200);
    lblGenLevel_ = new QLabel("Level");
    lblGenLevel_->setObjectName("lblGenLevel");
    lblGenLevel_->setMinimumWidth(lblGenLevel_->fontMetrics().horizontalAdvance("-70.00 dB") + 8);
    g->addWidget(new QLabel("Start Freq:"), 0, 0);
    g->addWidget(sldStartFreq_, 0, 1);
    g->addWidget(txtGenFreq_, 0, 2);
    g->addWidget(new QLabel("Hz"), 0, 3);
    g->addWidget(new QLabel("End Freq:"), 1, 0);
    g->addWidget(sldEndFreq_, 1, 1);
    g->addWidget(txtGenEndFreq_, 1, 2);
    g->addWidget(new QLabel("Hz"), 1, 3);
    g->addWidget(new QLabel("Sweep Time:"), 2, 0);
    g->addWidget(sldSweepTime_, 2, 1);
    g->addWidget(txtSweepTime_, 2, 2);
    g->addWidget(new QLabel("ms"), 2, 3);
    g->addWidget(chkLoop_, 2, 4);
    chkMeterBins_ = new QCheckBox("On the Meter's Bins");
    chkMeterBins_->setObjectName("chkMeterBins");
    chkMeterBins_->setToolTip(
        " Fixed tones play on the even bin of the meter's 2048-frame block nearest their frequency, where "
        "its THD box and harmonics read true ");
    lblMeterBinsHz_ = new QLabel;
    lblMeterBinsHz_->setObjectName("lblMeterBinsHz");
    lblMeterBinsHz_->setTextFormat(Qt::PlainText);
    lblMeterBinsHz_->setToolTip("The frequency that plays");
    auto* type = new QHBoxLayout;
    type->addWidget(cmbType_);
    type->addSpacing(24);
    type->addWidget(chkMeterBins_);
    type->addWidget(lblMeterBinsHz_);
    type->addStretch(1);
    g->addWidget(new QLabel("Signal Type:"), 3, 0);
    g->addLayout(type, 3, 1, 1, 4);
    g->addWidget(new QLabel("Level:"), 4, 0);
    g->addWidget(sldLevel_, 4, 1);
    g->addWidget(lblGenLevel_, 4, 2, 1, 3);
    g->setColumnStretch(1, 1);
    return frame;
}

QLayout* GeneratorPage::BuildRunRow() {
    auto* run = new QHBoxLayout;
    command1_ = new QPushButton("Start Current");
    command1_->setObjectName("Command1");
    command1_->setToolTip(" Start signal generator ");
    picGenRunning_ = new LampWidget("picGenRunning");
    genLocked_ = new LampWidget("GenLocked");
    run->addWidget(command1_);
    run->addSpacing(12);
    run->addWidget(picGenRunning_);
    run->addWidget(new QLabel("Gen On"));
    run->addStretch(1);
    run->addWidget(new QLabel("Quillon Meter Locked:"));
    run->addWidget(genLocked_);
    return run;
}

// The two-tone test signals of the intermodulation readings, each pair at the generator's
// peak for two tones: a preset and its Start button.
QLayout* GeneratorPage::BuildImdRow() {
    auto* row = new QHBoxLayout;
    cmbImdPreset_ = new QComboBox;
    cmbImdPreset_->setObjectName("cmbImdPreset");
    cmbImdPreset_->setToolTip("Two tones for the intermodulation readings on the meter page");
    UpdateImdPresets();
    cmdStartImd_ = new QPushButton("Start Two-Tone");
    cmdStartImd_->setObjectName("cmdStartImd");
    cmdStartImd_->setToolTip(" Play the two tones of the preset ");
    connect(cmdStartImd_, &QPushButton::clicked, this, [this] { CmdStartImdClick(); });
    row->addWidget(new QLabel("Two-Tone Test:"));
    row->addWidget(cmbImdPreset_);
    row->addWidget(cmdStartImd_);
    row->addStretch(1);
    return row;
}

// The presets' texts at the page's rate (CCIF moves an octave down at the lower rates).
void GeneratorPage::UpdateImdPresets() {
    const int selected = std::max(0, cmbImdPreset_->currentIndex());
    const QSignalBlocker block(cmbImdPreset_);
    cmbImdPreset_->clear();
    for (const generator::ImdKind kind :
         {generator::ImdKind::kSmpte, generator::ImdKind::kDin, generator::ImdKind::kCcif}) {
        const generator::ImdTones t = generator::ImdTonesFor(kind, sampleRate_);
        const QString ratio = t.relative1 == t.relative2 ? "1:1" : "4:1";
        cmbImdPreset_->addItem(QString("%1 (%2 Hz + %3 Hz, %4)")
                                   .arg(QString::fromUtf8(generator::ImdKindTitle(kind).data()))
                                   .arg(t.f1Hz)
                                   .arg(t.f2Hz)
                                   .arg(ratio),
                               static_cast<int>(kind));
    }
    cmbImdPreset_->setCurrentIndex(selected);
}

void GeneratorPage::CmdStartImdClick() {
    if (cmdStartImd_->text().startsWith("Sto")) {
        StopImd();
        return;
    }
    const auto kind = static_cast<generator::ImdKind>(cmbImdPreset_->currentData().toInt());
    const generator::ImdTones tones = generator::ImdTonesFor(kind, sampleRate_);
    generator::SetImdTones(generator_, tones);
    SetCurrentSignalEnabled(false);
    memory_->setEnabled(false);
    cmbImdPreset_->setEnabled(false);
    StartTones(cmdStartImd_, false);
    cmdStartImd_->setText("Stop Two-Tone");
    if (links_.imdPlaying) {
        links_.imdPlaying(&tones);
    }
}

void GeneratorPage::StopImd() {
    StopTones();
    for (auto& record : generator_.tones) {
        record.relativeAmplitude = 1.0;
    }
    cmdStartImd_->setText("Start Two-Tone");
    SetCurrentSignalEnabled(true);
    // The current signal's rule holds again: no end frequency without a sweep time.
    sldEndFreq_->setEnabled(sldSweepTime_->value() != 0);
    txtGenEndFreq_->setEnabled(sldSweepTime_->value() != 0);
    memory_->setEnabled(true);
    cmbImdPreset_->setEnabled(true);
    if (links_.imdPlaying) {
        links_.imdPlaying(nullptr);
    }
}

// Every slider value change runs the change handling; a change the user made (drag, click,
// keys, wheel) also runs the click/scroll handling.
void GeneratorPage::ConnectSignalControls() {
    connect(sldStartFreq_, &QSlider::valueChanged, this, [this](int v) {
        StartFreqChange(v);
        if (!quiet_) {
            NoteEdited();
            StartFreqClick(v);
        }
    });
    connect(sldEndFreq_, &QSlider::valueChanged, this, [this](int v) {
        EndFreqChange(v);
        if (!quiet_) {
            NoteEdited();
            EndFreqClick(v);
        }
    });
    connect(sldSweepTime_, &QSlider::valueChanged, this, [this](int v) {
        SweepTimeChange(v);
        if (!quiet_) {
            NoteEdited();
            SweepTimeClick(v);
        }
    });
    connect(sldLevel_, &QSlider::valueChanged, this, [this](int v) {
        if (!quiet_) {
            LevelScroll(v);
        }
    });
    connect(txtGenFreq_, &QLineEdit::textChanged, this, [this] { GenFreqTextChanged(); });
    connect(txtGenEndFreq_, &QLineEdit::textChanged, this, [this] { GenEndFreqTextChanged(); });
    connect(txtSweepTime_, &QLineEdit::textChanged, this, [this] { SweepTimeTextChanged(); });
    for (QLineEdit* box : {txtGenFreq_, txtGenEndFreq_, txtSweepTime_}) {
        connect(box, &QLineEdit::editingFinished, this, [this] { LimitEntries(); });
    }
    connect(cmbType_, &QComboBox::activated, this, [this](int index) {
        NoteEdited();
        generator_.tones[0].waveType = static_cast<std::int16_t>(index);
        settings::WriteNumberText(*store_, settings::kToneType, index);
    });
    connect(chkLoop_, &QCheckBox::clicked, this, [this] {
        NoteEdited();
        generator_.tones[0].looping = chkLoop_->isChecked();
    });
    connect(command1_, &QPushButton::clicked, this, &GeneratorPage::Command1Click);
    connect(chkMeterBins_, &QCheckBox::clicked, this, [this] { MeterBinsClick(); });
}

void GeneratorPage::SetStore(settings::SettingsStore* store) {
    store_ = store;
    memory_->SetStore(store);
}

void GeneratorPage::SetSampleRate(std::int32_t sampleRate) {
    sampleRate_ = sampleRate;
    generator_.sampleRate = sampleRate;
    SetFrequencySlidersMaximum(sampleRate / 2);
    ApplyPlayedFrequencies();  // the grid is the rate's
    ShowPlayedFrequency();
    if (cmbImdPreset_ != nullptr) {
        if (cmdStartImd_->text().startsWith("Sto")) {
            StopImd();  // its pair was chosen for the old rate
        }
        UpdateImdPresets();
    }
}

void GeneratorPage::SetFrequencySlidersMaximum(std::int32_t hz) {
    sldStartFreq_->setMaximum(hz);
    sldEndFreq_->setMaximum(hz);
}

// --- The current signal's controls ---------------------------------------------------------

void GeneratorPage::SetSliderQuietly(QSlider* slider, int value) {
    const bool was = quiet_;
    quiet_ = true;
    slider->setValue(value);
    quiet_ = was;
}

void GeneratorPage::SetTextQuietly(QLineEdit* box, int value) {
    const QString text = QString::number(value);
    if (box->text() == text) {
        return;
    }
    // A box that holds the same number in another spelling ("1000.0" while typing) keeps
    // the user's text; the limiting at the end of the edit tidies it.
    if (box->hasFocus() && IsNumeric(box->text()) && RoundHalfEven(NumericValue(box->text())) == value) {
        return;
    }
    const bool was = quiet_;
    quiet_ = true;
    box->setText(text);
    quiet_ = was;
}

void GeneratorPage::RecomputeSweepStep() {
    auto& r = generator_.tones[0];
    if (r.sweepTimeMs != 0) {
        r.sweepStep = (r.endFrequency - r.startFrequency) / r.sweepTimeMs;
    }
}

void GeneratorPage::StartFreqClick(int value) {
    SetTextQuietly(txtGenFreq_, value);
    auto& r = generator_.tones[0];
    r.startFrequency = value;
    if (generator_.toneCount == 1) {
        r.frequency = PlayedFrequency(value, r.sweeping);
    }
    ShowPlayedFrequency();
}

void GeneratorPage::StartFreqChange(int value) {
    SetTextQuietly(txtGenFreq_, value);
    ShowPlayedFrequency();
    auto& r = generator_.tones[0];
    r.startFrequency = value;
    r.sweepFrequency = value;
    if (r.sweeping) {
        RecomputeSweepStep();
    }
}

void GeneratorPage::EndFreqClick(int value) {
    SetTextQuietly(txtGenEndFreq_, value);
    generator_.tones[0].endFrequency = value;
}

void GeneratorPage::EndFreqChange(int value) {
    EndFreqClick(value);
    if (generator_.tones[0].sweeping) {
        RecomputeSweepStep();
    }
}

void GeneratorPage::SweepTimeClick(int value) {
    SetTextQuietly(txtSweepTime_, value);
    generator_.tones[0].sweepTimeMs = value;
    sldEndFreq_->setEnabled(value != 0);
    txtGenEndFreq_->setEnabled(value != 0);
}

void GeneratorPage::SweepTimeChange(int value) {
    SweepTimeClick(value);
    chkLoop_->setEnabled(value != 0);
    auto& r = generator_.tones[0];
    r.sweeping = value != 0;
    if (value != 0) {
        RecomputeSweepStep();
    }
}

void GeneratorPage::LevelScroll(int value) {
    session_.NoteLevel(value);
    lblGenLevel_->setText(Q(FormatTwoDecimals(value / 100.0)) + " dB");
    settings::WriteNumberText(*store_, settings::kLevel, value);
    // A refused volume leaves the level as it was.
    if (dsb_ != nullptr && dsb_->SetVolume(value) == audio::kOk) {
        playVolume_ = value;
    }
}

void GeneratorPage::GenFreqTextChanged() {
    if (quiet_ || !IsNumeric(txtGenFreq_->text())) {
        return;
    }
    NoteEdited();
    const auto value = static_cast<int>(RoundHalfEven(NumericValue(txtGenFreq_->text())));
    SetSliderQuietly(sldStartFreq_, value);
    StartFreqClick(sldStartFreq_->value());
}

void GeneratorPage::GenEndFreqTextChanged() {
    if (quiet_ || !IsNumeric(txtGenEndFreq_->text())) {
        return;
    }
    NoteEdited();
    const auto value = static_cast<int>(RoundHalfEven(NumericValue(txtGenEndFreq_->text())));
    SetSliderQuietly(sldEndFreq_, value);
    EndFreqClick(sldEndFreq_->value());
}

void GeneratorPage::SweepTimeTextChanged() {
    if (quiet_) {
        return;
    }
    NoteEdited();
    if (!IsNumeric(txtSweepTime_->text())) {
        const bool was = quiet_;
        quiet_ = true;
        txtSweepTime_->setText("0");
        quiet_ = was;
    }
    const auto value = static_cast<int>(RoundHalfEven(NumericValue(txtSweepTime_->text())));
    SetSliderQuietly(sldSweepTime_, value);
    SweepTimeClick(sldSweepTime_->value());
    EndFreqClick(sldEndFreq_->value());
}

void GeneratorPage::LimitEntries() {
    const auto limit = [this](QLineEdit* box, QSlider* slider) {
        const QString text = box->text();
        if (!IsNumeric(text)) {
            return;
        }
        const double value = NumericValue(text);
        if (value < slider->minimum() || value > slider->maximum()) {
            const bool was = quiet_;
            quiet_ = true;
            box->setText(QString::number(slider->value()));
            quiet_ = was;
        }
    };
    limit(txtGenFreq_, sldStartFreq_);
    limit(txtGenEndFreq_, sldEndFreq_);
    limit(txtSweepTime_, sldSweepTime_);
}

bool GeneratorPage::CheckEntries() {
    LimitEntries();
    const int limitHz = sampleRate_ / 2;
    const std::string suffix = "\r\rValue has to be 20 to " + std::to_string(limitHz);
    const auto bad = [limitHz](QLineEdit* box) {
        if (!IsNumeric(box->text())) {
            return true;
        }
        const double value = NumericValue(box->text());
        return value > limitHz || value < 20;
    };
    if (bad(txtGenFreq_)) {
        messages_.Show("Invalid Start Frequency" + suffix, MessageIcon::kInformation);
        txtGenFreq_->setFocus();
        return false;
    }
    if (sldSweepTime_->value() > 0 && bad(txtGenEndFreq_)) {
        messages_.Show("Invalid End Frequency" + suffix, MessageIcon::kInformation);
        txtGenEndFreq_->setFocus();
        return false;
    }
    if (!IsNumeric(txtSweepTime_->text()) || NumericValue(txtSweepTime_->text()) > 10000) {
        messages_.Show("Invalid Sweep Time", MessageIcon::kInformation);
        txtSweepTime_->setFocus();
        return false;
    }
    return true;
}

// --- Playing ---------------------------------------------------------------------------------

void GeneratorPage::SetGenRunningColor(std::uint32_t rgb) {
    picGenRunning_->SetColor(rgb);
    links_.showGenOn(rgb);
}

// The generator runs the ticks of the output it renders while the timer is enabled, so that
// nothing wakes the window's thread for them.
void GeneratorPage::SetSweptToneTimerEnabled(bool enabled) {
    generator_.HiTimer1.SetEnabled(enabled);
}

void GeneratorPage::SetPlayVolume() {
    if (dsb_ != nullptr && dsb_->SetVolume(sldLevel_->value()) == audio::kOk) {
        playVolume_ = sldLevel_->value();
    }
}

void GeneratorPage::RestorePlayVolume() {
    if (dsb_ != nullptr) {
        dsb_->SetVolume(playVolume_);
    }
}

void GeneratorPage::PressCancelButton() {
    if (cancelButton_ != nullptr && cancelButton_->isEnabled()) {
        cancelButton_->click();
    }
}

void GeneratorPage::ShowStarted(QPushButton* cancel) {
    cmdStartImd_->setEnabled(cancel == cmdStartImd_);
    SetGenRunningColor(engine::kLampGreen);
    SetPlayVolume();
    cancelButton_ = cancel;
}

void GeneratorPage::StartTones(QPushButton* cancel, bool sweeping) {
    ShowStarted(cancel);
    SetSweptToneTimerEnabled(sweeping);
    generator_.PrepareTones();
    generator_.generatorRunning = true;
    session_.NotePlaying(cancel == command1_      ? session::SignalSource::kCurrent
                         : cancel == cmdStartImd_ ? session::SignalSource::kTwoTone
                                                  : session::SignalSource::kMemory);
}

void GeneratorPage::StopTones() {
    cmdStartImd_->setEnabled(true);
    SetGenRunningColor(engine::kLampRed);
    generator_.generatorRunning = false;
    SetSweptToneTimerEnabled(false);
    cancelButton_ = nullptr;
    session_.NoteStopped();
}

void GeneratorPage::Command1Click() {
    if (command1_->text().startsWith("Sto")) {
        StopCurrent();
    } else {
        StartCurrent();
    }
}

void GeneratorPage::StartCurrent() {
    if (!CheckEntries()) {
        return;
    }
    generator_.toneCount = 1;
    auto& r = generator_.tones[0];
    r.relativeAmplitude = 1.0;
    r.waveType = static_cast<std::int16_t>(cmbType_->currentIndex());
    CurrentSignalFromControls();
    SetSliderQuietly(sldStartFreq_, static_cast<int>(RoundHalfEven(NumericValue(txtGenFreq_->text()))));
    r.endFrequency = sldEndFreq_->value();
    r.sweeping = r.sweepTimeMs != 0;
    r.frequency = PlayedFrequency(sldStartFreq_->value(), r.sweeping);
    r.preparedFrequency = 0;
    r.sweepStep = r.sweeping ? (r.endFrequency - r.startFrequency) / r.sweepTimeMs : 0.0;
    r.sweepFrequency = r.startFrequency;
    StartTones(command1_, r.sweeping);
    command1_->setText("Stop Current");
    memory_->SetCurrentSignalPlaying(true);
}

// --- On the Meter's Bins ---------------------------------------------------------------------

double GeneratorPage::PlayedFrequency(double startHz, bool sweeping) const {
    return meterBins_ && !sweeping ? engine::NearestMeterBinFrequency(startHz, sampleRate_) : startHz;
}

void GeneratorPage::SetMeterBins(bool on) {
    if (chkMeterBins_->isChecked() != on) {
        chkMeterBins_->setChecked(on);
        MeterBinsClick();
    }
}

void GeneratorPage::MeterBinsClick() {
    meterBins_ = chkMeterBins_->isChecked();
    session_.NoteMeterBins(meterBins_);
    if (store_ != nullptr) {
        settings::WriteSetting(*store_, settings::kMeterBins, meterBins_ ? "1" : "0");
    }
    ApplyPlayedFrequencies();
    ShowPlayedFrequency();
    if (meterBinsChanged_) {
        meterBinsChanged_(meterBins_);
    }
}

// A playing fixed tone moves at the next block, its waveform going on from where it is.
void GeneratorPage::ApplyPlayedFrequencies() {
    if (!generator_.generatorRunning || cancelButton_ == nullptr || cancelButton_ == cmdStartImd_) {
        return;  // the two-tone pairs keep their own frequencies
    }
    for (std::int32_t i = 0; i < generator_.toneCount && i < generator::kMaxPlayingTones; ++i) {
        auto& r = generator_.tones[static_cast<std::size_t>(i)];
        if (!r.sweeping) {
            r.frequency = PlayedFrequency(r.startFrequency, false);
        }
    }
}

// Beside the check box: what the start frequency plays at while it is on.
void GeneratorPage::ShowPlayedFrequency() {
    if (lblMeterBinsHz_ == nullptr) {
        return;
    }
    if (!meterBins_) {
        lblMeterBinsHz_->clear();
        return;
    }
    const double hz = PlayedFrequency(sldStartFreq_->value(), false);
    lblMeterBinsHz_->setText("plays " + QString::number(hz, 'f', 4) + " Hz");
}

void GeneratorPage::StopCurrent() {
    StopTones();
    command1_->setText("Start Current");
    memory_->SetCurrentSignalPlaying(false);
}

// --- The current signal in the store -------------------------------------------------------

void GeneratorPage::SaveCurrentSignal() {
    auto& r = generator_.tones[0];
    r.startFrequency = sldStartFreq_->value();
    r.endFrequency = sldEndFreq_->value();
    r.sweepTimeMs = sldSweepTime_->value();
    r.looping = chkLoop_->isChecked();
    r.sweeping = r.sweepTimeMs != 0;
    r.sweepStep = generator::SweepStepOf(r);
    generator::WriteCurrentSignal(*store_, r);
}

void GeneratorPage::InitGenerator() {
    auto& store = *store_;
    SetSliderQuietly(sldLevel_, settings::ReadWholeNumber(store, settings::kLevel));
    LevelScroll(sldLevel_->value());
    command1_->setText("Start Current");

    auto& r = generator_.tones[0];
    generator::ReadCurrentSignal(store, r);
    const double start = r.startFrequency;
    const double end = r.endFrequency;
    const std::int32_t sweepTime = r.sweepTimeMs;
    chkLoop_->setChecked(r.looping);
    SetSliderQuietly(sldStartFreq_, static_cast<int>(RoundHalfEven(start)));
    StartFreqClick(sldStartFreq_->value());
    SetSliderQuietly(sldEndFreq_, static_cast<int>(RoundHalfEven(end)));
    EndFreqClick(sldEndFreq_->value());
    SetSliderQuietly(sldSweepTime_, sweepTime);
    SweepTimeClick(sldSweepTime_->value());
    cmbType_->setCurrentIndex(r.waveType >= 0 && r.waveType < cmbType_->count() ? r.waveType : 0);
    LevelScroll(sldLevel_->value());

    chkMeterBins_->setChecked(settings::ReadWholeNumber(store, settings::kMeterBins) != 0);
    meterBins_ = chkMeterBins_->isChecked();
    session_.NoteMeterBins(meterBins_);
    ShowPlayedFrequency();

    memory_->LoadMemory();
    sldEndFreq_->setEnabled(sldSweepTime_->value() != 0);
    txtGenEndFreq_->setEnabled(sldSweepTime_->value() != 0);
}

// --- What the memory asks of the current signal --------------------------------------------

const generator::ToneRecord& GeneratorPage::CurrentSignalFromControls() {
    StartFreqClick(sldStartFreq_->value());
    SweepTimeClick(sldSweepTime_->value());
    EndFreqClick(sldEndFreq_->value());
    return generator_.tones[0];
}

std::string GeneratorPage::CurrentWaveName() const {
    return S(cmbType_->currentText());
}

bool GeneratorPage::LoopChecked() const {
    return chkLoop_->isChecked();
}

std::int32_t GeneratorPage::level() const {
    return sldLevel_->value();
}

void GeneratorPage::SetCurrentSignalEnabled(bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{sldStartFreq_, sldSweepTime_, sldEndFreq_, txtGenFreq_,
                                                      txtSweepTime_, txtGenEndFreq_, command1_}) {
        w->setEnabled(enabled);
    }
}

// --- What the session plays ---------------------------------------------------------------

void GeneratorPage::NoteEdited() {
    session_.NoteCurrentSignalEdited();
}

void GeneratorPage::StopWhatPlays() {
    if (cancelButton_ == command1_) {
        StopCurrent();
    } else if (cancelButton_ == cmdStartImd_) {
        StopImd();
    } else if (cancelButton_ != nullptr) {
        memory_->StopPlaying();
    }
}

// The first tone on the current signal's controls, as near as their whole numbers go; the
// session writes the tone table after.
void GeneratorPage::ShowTones(const std::vector<measure::ToneRequest>& tones, bool playing) {
    StopWhatPlays();
    const measure::ToneRequest& tone = tones.front();
    const int type = std::clamp<int>(tone.waveType, 0, cmbType_->count() - 1);
    cmbType_->setCurrentIndex(type);
    if (store_ != nullptr) {
        settings::WriteNumberText(*store_, settings::kToneType, type);
    }
    // The sweep time first: it enables the end frequency's box.
    SetSliderQuietly(sldSweepTime_, tone.sweepMs);
    SweepTimeClick(sldSweepTime_->value());
    const int start = static_cast<int>(RoundHalfEven(tone.startHz));
    SetSliderQuietly(sldStartFreq_, start);
    SetTextQuietly(txtGenFreq_, sldStartFreq_->value());
    if (tone.sweepMs != 0) {
        SetSliderQuietly(sldEndFreq_, static_cast<int>(RoundHalfEven(tone.endHz)));
        SetTextQuietly(txtGenEndFreq_, sldEndFreq_->value());
    }
    chkLoop_->setChecked(tone.loop);
    ShowPlayedFrequency();
    if (playing) {
        command1_->setText("Stop Current");
        memory_->SetCurrentSignalPlaying(true);
        ShowStarted(command1_);
    }
}

void GeneratorPage::ShowMemory(const std::vector<std::int32_t>& entries, bool playing) {
    StopWhatPlays();
    memory_->SelectEntries(entries);
    if (playing) {
        SetCurrentSignalEnabled(false);
        memory_->ShowPlaying();
        ShowStarted(cmdStartMemory());
    }
}

void GeneratorPage::ShowStopped() {
    StopWhatPlays();
}

void GeneratorPage::ShowLevel(std::int32_t centiDb) {
    sldLevel_->setValue(centiDb);
}

void GeneratorPage::ShowDither(bool on) {
    if (links_.setDither) {
        links_.setDither(on);
    }
}

void GeneratorPage::ShowMeterBins(bool on) {
    SetMeterBins(on);
}

// The current signal as the boxes hold it.
measure::ToneRequest GeneratorPage::CurrentSignal() const {
    measure::ToneRequest tone;
    tone.waveType = static_cast<std::int16_t>(std::clamp(cmbType_->currentIndex(), 0, 3));
    tone.startHz = txtGenFreq_->text().toDouble();
    tone.sweepMs = txtSweepTime_->text().toInt();
    tone.endHz = tone.sweepMs != 0 ? txtGenEndFreq_->text().toDouble() : tone.startHz;
    tone.loop = chkLoop_->isChecked();
    return tone;
}

std::vector<session::StoredSignal> GeneratorPage::MemoryEntries() const {
    return memory_->Entries();
}

void GeneratorPage::ClearMemory() {
    memory_->Clear();
}

}  // namespace qm::app
