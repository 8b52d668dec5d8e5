/*
 * Builds the signal generator's page and keeps its controls in step with the session that plays.
 * PlayMemory hands the session a request and shows a refusal; a tone, a memory run or a two-tone
 * pair is drawn by its own Show method, which first puts the page in its stopped state. current_
 * holds the single signal and is shared by the stored settings, the memory panel and ShowTones.
 * SetStore has to run before InitGenerator and SaveCurrentSignal, as both use the store without a
 * check.
 */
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
    memory_ = new SignalMemoryPanel(*this);
    outer->addWidget(memory_, 1);
    ConnectSignalControls();
    // The session gets the page as its view last, because the Show methods reach straight into the
    // controls and the memory panel, which must exist by then.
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
    // The entries go in the table's order because the box's index is used directly as the signal's
    // wave type, both when it is stored and when it is requested.
    for (const WaveTypeTexts& type : kWaveTypes) {
        cmbType_->addItem(
            QString::fromUtf8(type.caption.data(), static_cast<qsizetype>(type.caption.size())));
    }
    // The slider counts hundredths of a dB: -7000 is -70.00 dB. The label below gets the width of
    // that longest text, so the row does not shift as the level moves.
    sldLevel_ = Slider("sldLevel", -7000, 0, 10, 100, 200);
    lblGenLevel_ = new QLabel("Level");
    lblGenLevel_->setObjectName("lblGenLevel");
    lblGenLevel_->setMinimumWidth(lblGenLevel_->fontMetrics().horizontalAdvance("-70.00 dB") + 8);
    lblGenLevelDbfs_ = new QLabel;
    lblGenLevelDbfs_->setObjectName("lblGenLevelDbfs");
    lblGenLevelDbfs_->setTextFormat(Qt::PlainText);
    lblGenLevelDbfs_->setToolTip(
        "The level one sine plays at, dB re a full-scale sine, as the sweeps take it");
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
    auto* levels = new QHBoxLayout;
    levels->addWidget(lblGenLevel_);
    levels->addWidget(lblGenLevelDbfs_);
    levels->addStretch(1);
    g->addLayout(levels, 4, 2, 1, 3);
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
    // On the first call the box is empty and currentIndex is -1, so the first preset is taken.
    // Later calls put back the row chosen before the clear, with signals blocked so that refilling
    // does not look like a new choice.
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

void GeneratorPage::SetStore(settings::SettingsStore* store) {
    store_ = store;
    memory_->SetStore(store);
}

void GeneratorPage::SetSampleRate(std::int32_t sampleRate) {
    sampleRate_ = sampleRate;
    session_.SetSampleRate(sampleRate);
    SetFrequencySlidersMaximum(sampleRate / 2);
    ShowPlayedFrequency();
    if (cmbImdPreset_ != nullptr) {
        // The button's own text tells whether a pair plays: "Stop Two-Tone" matches and "Start
        // Two-Tone" differs at the third letter, so rewording either one affects this test.
        if (cmdStartImd_->text().startsWith("Sto")) {
            RequestStop(true);  // its pair was chosen for the old rate
        }
        UpdateImdPresets();
    }
}

void GeneratorPage::SetFrequencySlidersMaximum(std::int32_t hz) {
    // Qt pulls a slider's value down when it lies above the new maximum: one at 30000 Hz ends at
    // 22050 when the rate becomes 44100.
    sldStartFreq_->setMaximum(hz);
    sldEndFreq_->setMaximum(hz);
}

// --- The current signal in the store -------------------------------------------------------

void GeneratorPage::SaveCurrentSignal() {
    auto& r = current_;
    r.startFrequency = sldStartFreq_->value();
    r.endFrequency = sldEndFreq_->value();
    r.sweepTimeMs = sldSweepTime_->value();
    r.looping = chkLoop_->isChecked();
    // A sweep time of 0 means a steady tone. SweepStepOf takes the whole record, so it comes after
    // the frequencies, time and flags are filled in. The wave type stays as current_ already has
    // it.
    r.sweeping = r.sweepTimeMs != 0;
    r.sweepStep = generator::SweepStepOf(r);
    generator::WriteCurrentSignal(*store_, r);
}

// Start-up: nothing plays yet, so the session only takes the stored level and bins.
void GeneratorPage::InitGenerator() {
    auto& store = *store_;
    SetSliderQuietly(sldLevel_, settings::ReadWholeNumber(store, settings::kLevel));
    session_.NoteLevel(sldLevel_->value());
    ShowLevel(sldLevel_->value());
    command1_->setText("Start Current");

    auto& r = current_;
    generator::ReadCurrentSignal(store, r);
    // Taken out before the handlers below run: r is current_ itself, which
    // CurrentSignalFromControls counts on those same handlers to update.
    const double start = r.startFrequency;
    const double end = r.endFrequency;
    const std::int32_t sweepTime = r.sweepTimeMs;
    chkLoop_->setChecked(r.looping);
    // Each slider is set quietly and its handler then called by hand with the value the slider
    // really took, which is the stored one rounded and cut to the slider's range.
    SetSliderQuietly(sldStartFreq_, static_cast<int>(RoundHalfEven(start)));
    StartFreqClick(sldStartFreq_->value());
    SetSliderQuietly(sldEndFreq_, static_cast<int>(RoundHalfEven(end)));
    EndFreqClick(sldEndFreq_->value());
    SetSliderQuietly(sldSweepTime_, sweepTime);
    SweepTimeClick(sldSweepTime_->value());
    // A stored type with no entry in the box, such as -1 or one past the last, falls back to the
    // first.
    cmbType_->setCurrentIndex(r.waveType >= 0 && r.waveType < cmbType_->count() ? r.waveType : 0);

    const bool bins = settings::ReadWholeNumber(store, settings::kMeterBins) != 0;
    chkMeterBins_->setChecked(bins);
    session_.NoteMeterBins(bins);
    ShowPlayedFrequency();

    memory_->LoadMemory();
    sldEndFreq_->setEnabled(sldSweepTime_->value() != 0);
    txtGenEndFreq_->setEnabled(sldSweepTime_->value() != 0);
}

// --- What the memory asks of the current signal --------------------------------------------

const generator::ToneRecord& GeneratorPage::CurrentSignalFromControls() {
    // Running the three handlers again brings current_ up to what the sliders show. The caller
    // gets a reference to current_ itself, so it must copy what it wants to keep past the next
    // change.
    StartFreqClick(sldStartFreq_->value());
    SweepTimeClick(sldSweepTime_->value());
    EndFreqClick(sldEndFreq_->value());
    return current_;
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

// The first tone on the current signal's controls, as near as their whole numbers go; the
// session writes the tone table after.
void GeneratorPage::ShowTones(const std::vector<measure::ToneRequest>& tones, bool playing) {
    StopWhatPlays();
    // The list must hold at least one tone, as front is undefined on an empty one.
    const measure::ToneRequest& tone = tones.front();
    // Kept within the box's entries: with four of them, 7 becomes 3 and -1 becomes 0. The clamped
    // number is also what current_ and the store get.
    const int type = std::clamp<int>(tone.waveType, 0, cmbType_->count() - 1);
    cmbType_->setCurrentIndex(type);
    current_.waveType = static_cast<std::int16_t>(type);
    if (store_ != nullptr) {
        settings::WriteNumberText(*store_, settings::kToneType, type);
    }
    // The sweep time first: it enables the end frequency's box.
    SetSliderQuietly(sldSweepTime_, tone.sweepMs);
    SweepTimeClick(sldSweepTime_->value());
    const int start = static_cast<int>(RoundHalfEven(tone.startHz));
    SetSliderQuietly(sldStartFreq_, start);
    // The box repeats the slider's value, not the request's, so both agree after rounding and the
    // range limit: 997.5 Hz shows as 998, and 30000 Hz at a rate of 44100 as 22050.
    SetTextQuietly(txtGenFreq_, sldStartFreq_->value());
    if (tone.sweepMs != 0) {
        SetSliderQuietly(sldEndFreq_, static_cast<int>(RoundHalfEven(tone.endHz)));
        SetTextQuietly(txtGenEndFreq_, sldEndFreq_->value());
    }
    chkLoop_->setChecked(tone.loop);
    current_.looping = tone.loop;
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
    // Entries that are set up but not playing are just selected; the current signal's controls are
    // locked when the memory really plays, so that it cannot be started on top.
    if (playing) {
        SetCurrentSignalEnabled(false);
        memory_->ShowPlaying();
        ShowStarted(cmdStartMemory());
    }
}

void GeneratorPage::ShowTwoTone(const generator::ImdTones& tones) {
    StopWhatPlays();
    // While the pair plays, the single signal, the memory and the preset choice are locked, and
    // the pair's own button becomes its stop button. SetSampleRate relies on the text set here.
    SetCurrentSignalEnabled(false);
    memory_->setEnabled(false);
    cmbImdPreset_->setEnabled(false);
    ShowStarted(cmdStartImd_);
    cmdStartImd_->setText("Stop Two-Tone");
    // The listener is optional and gets a pointer to the caller's object, so it has to copy any
    // tones it needs after this call returns.
    if (links_.imdPlaying) {
        links_.imdPlaying(&tones);
    }
}

void GeneratorPage::ShowStopped() {
    StopWhatPlays();
}

void GeneratorPage::ShowDither(bool on) {
    if (links_.setDither) {
        links_.setDither(on);
    }
}

// The current signal as the boxes hold it.
measure::ToneRequest GeneratorPage::CurrentSignal() const {
    measure::ToneRequest tone;
    tone.waveType = static_cast<std::int16_t>(std::clamp(cmbType_->currentIndex(), 0, 3));
    // The boxes can hold fractions that the sliders cannot, so 997.5 stays 997.5. Text that is no
    // number reads as 0; for the sweep time that gives a steady tone whose end frequency is its
    // start.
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

void GeneratorPage::PlayMemory(const std::vector<std::int32_t>& entries) {
    measure::GeneratorRequest request;
    request.memory = entries;
    request.running = true;
    // The buttons are not changed here: ShowMemory draws a memory run, and a refused request goes
    // to the user through ShowRefusal.
    if (const session::GeneratorAnswer answer =
            session_.Apply(request, sampleRate_, session::InstrumentUser::kPerson);
        !answer) {
        ShowRefusal(answer);
    }
}

}  // namespace qm::app
