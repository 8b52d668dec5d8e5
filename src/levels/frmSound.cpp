/*
 * Shows the card's playback and recording controls in a dialog and writes each change the user
 * makes straight to the mixer. The mixer-control table in SoundControls is the state between the
 * two: a refresh fills it from the mixers and copies it to the widgets, and a handler finds its
 * control by the table's indexes, writes the mixer and then notes the new value in the table.
 * Sliders hold the negated percentage, so values change sign on the way in and out. Widgets must
 * exist before they are loaded, and loading runs with their signals blocked so that it never
 * writes to the mixer.
 */
#include "levels/frmSound.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

#include "common/NumberText.h"

namespace qm::levels {
namespace {

// Also the key of the stored position, so a changed name would no longer find the place saved
// before. The base class keeps only a view of it, which the literal outlives.
constexpr std::string_view kName = "frmSound";

// A vertical level slider whose values run from -100 (the loudest, at the top) to 0: its
// groove fills from the bottom up to the handle, as a level does, where a slider whose minimum
// lies at the top would fill from the top down and look empty at full level. It draws the
// mirrored value on a mirrored groove: the handle stays where the slider puts it, so the mouse
// and keys work on the real value.
class LevelSlider : public QSlider {
  public:
    using QSlider::QSlider;

  protected:
    void paintEvent(QPaintEvent*) override {
        QStyleOptionSlider option;
        initStyleOption(&option);
        option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
        if (tickPosition() != QSlider::NoTicks) {
            option.subControls |= QStyle::SC_SliderTickmarks;
        }
        // The direction and the values have to be mirrored together, or the handle would be drawn
        // at the wrong end. At 75 percent the slider holds -75, a quarter of the way down from
        // -100 at the top; mirrored it is -100 + 0 + 75 = -25, a quarter of the way down from 0 at
        // the top. Only this local option changes, not the slider.
        option.upsideDown = !option.upsideDown;
        option.sliderPosition = option.minimum + option.maximum - option.sliderPosition;
        option.sliderValue = option.minimum + option.maximum - option.sliderValue;
        QPainter painter(this);
        style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
    }
};

// The slider's value is the level's negative, 75 percent being -75; LevelMoved and
// RefreshSoundControls both rely on this range.
QSlider* Slider(QWidget* parent, const char* name) {
    auto* slider = new LevelSlider(Qt::Vertical, parent);
    slider->setObjectName(name);
    slider->setRange(-100, 0);
    slider->setInvertedAppearance(true);  // -100, the loudest, at the top
    slider->setPageStep(10);
    slider->setTickPosition(QSlider::TicksBothSides);
    slider->setTickInterval(10);
    slider->setMinimumHeight(160);
    return slider;
}

// Fits any widget with a (text, parent) constructor; the parent owns the result.
template <typename Box>
Box* Named(QWidget* parent, const char* name, const char* text) {
    auto* box = new Box(text, parent);
    box->setObjectName(name);
    return box;
}

// A mixer that cannot give its name yields an empty label, so the rest of the refresh still runs.
std::string DeviceNameOf(mixer::MixerControl& m) {
    try {
        return m.DeviceName();
    } catch (const mixer::MixerError&) {
        return "";
    }
}

}  // namespace

frmSound::frmSound(LevelDialogParts parts, QWidget* parent)
    : LevelDialog(std::move(parts), kName, "Sound Card Controls", parent) {
    // Open loads the widgets, so Build has to come first. It is called here and not by the base
    // constructor, where the virtual LoadControls could not yet reach this class. Connect comes
    // last, when the first values are in place.
    Build();
    Open();
    Connect();
}

void frmSound::Build() {
    auto* play = new QGroupBox("Play Controls (Output)", this);
    play->setObjectName("framePlay");
    MasterOut = Slider(play, "MasterOut");
    WaveOut = Slider(play, "WaveOut");
    LineOut = Slider(play, "LineOut");
    playMic = Slider(play, "playMic");
    MasterMute = Named<QCheckBox>(play, "MasterMute", "Mute");
    WaveMute = Named<QCheckBox>(play, "WaveMute", "Mute");
    LinePlayMute = Named<QCheckBox>(play, "LinePlayMute", "Mute");
    micPlayMute = Named<QCheckBox>(play, "micPlayMute", "Mute");
    lblPlay = Named<QLabel>(play, "lblPlay", "");
    auto* playGrid = new QGridLayout(play);
    // The three arrays run in parallel: entry k of each makes up column k, with the caption above
    // the slider and the mute below it.
    const char* playCaptions[] = {"Master", "Wave ", "Line", "Microphone"};
    QSlider* playSliders[] = {MasterOut, WaveOut, LineOut, playMic};
    QCheckBox* playMutes[] = {MasterMute, WaveMute, LinePlayMute, micPlayMute};
    for (int column = 0; column < 4; ++column) {
        playGrid->addWidget(new QLabel(playCaptions[column], play), 0, column, Qt::AlignHCenter);
        playGrid->addWidget(playSliders[column], 1, column, Qt::AlignHCenter);
        playGrid->addWidget(playMutes[column], 2, column, Qt::AlignHCenter);
    }
    playGrid->addWidget(lblPlay, 3, 0, 1, 4);

    auto* record = new QGroupBox("Record Controls (Input)", this);
    record->setObjectName("frameRecord");
    MicIn = Slider(record, "MicIn");
    LineIn = Slider(record, "LineIn");
    // Both radio buttons have the same parent, which makes them exclusive: clicking one clears the
    // other without any code here.
    chkmic = Named<QRadioButton>(record, "chkmic", "Select");
    chkline = Named<QRadioButton>(record, "chkline", "Select");
    chk20Db = Named<QCheckBox>(record, "chk20Db", "+20 Db");
    chkNoMon = Named<QCheckBox>(record, "chkNoMon", "Mon Off");
    lblRecord = Named<QLabel>(record, "lblRecord", "");
    auto* recordGrid = new QGridLayout(record);
    recordGrid->addWidget(new QLabel("Microphone", record), 0, 0, Qt::AlignHCenter);
    recordGrid->addWidget(new QLabel("Line Rec", record), 0, 1, Qt::AlignHCenter);
    recordGrid->addWidget(MicIn, 1, 0, Qt::AlignHCenter);
    recordGrid->addWidget(LineIn, 1, 1, Qt::AlignHCenter);
    recordGrid->addWidget(chkmic, 2, 0, Qt::AlignHCenter);
    recordGrid->addWidget(chkline, 2, 1, Qt::AlignHCenter);
    recordGrid->addWidget(chk20Db, 3, 0, Qt::AlignHCenter);
    recordGrid->addWidget(chkNoMon, 3, 1, Qt::AlignHCenter);
    recordGrid->addWidget(lblRecord, 4, 0, 1, 2);

    Command1 = Named<QPushButton>(this, "Command1", "Sync");
    cmdOk = Named<QPushButton>(this, "cmdOk", "Close");
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter would then press
    // Sync or Close.
    Command1->setAutoDefault(false);
    cmdOk->setAutoDefault(false);
    // Made without a parent; the outer layout takes ownership when the row is added to it below.
    auto* frames = new QHBoxLayout;
    frames->addWidget(play);
    frames->addWidget(record);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command1);
    buttons->addWidget(cmdOk);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(frames);
    layout->addLayout(buttons);
}

void frmSound::Connect() {
    const std::pair<QSlider*, MixerEntry> levels[] = {{MicIn, kMicRecordLevel},  {LineIn, kLineRecordLevel},
                                                      {MasterOut, kMasterLevel}, {WaveOut, kWaveLevel},
                                                      {playMic, kMicPlayLevel},  {LineOut, kLinePlayLevel}};
    for (const auto& [slider, entry] : levels) {
        // valueChanged also fires when code sets the value, which is why RefreshSoundControls
        // blocks it. Each lambda holds its own copy of the entry, as it outlives the loop.
        connect(slider, &QSlider::valueChanged, this,
                [this, entry = entry](int value) { LevelMoved(entry, value); });
    }
    const std::pair<QCheckBox*, MixerEntry> mutes[] = {{MasterMute, kMasterMute},
                                                       {WaveMute, kWaveMute},
                                                       {LinePlayMute, kLinePlayMute},
                                                       {micPlayMute, kMicPlayMute}};
    for (const auto& [box, entry] : mutes) {
        // clicked, unlike toggled, does not fire on setChecked, so only a click gets to the mixer.
        // The mutes write both channels, the boost and the monitor switch below only channel 0.
        connect(box, &QCheckBox::clicked, this,
                [this, entry = entry](bool checked) { SwitchClicked(entry, checked, false); });
    }
    connect(chk20Db, &QCheckBox::clicked, this,
            [this](bool checked) { SwitchClicked(kBoost, checked, true); });
    connect(chkNoMon, &QCheckBox::clicked, this,
            [this](bool checked) { SwitchClicked(kMonitor, checked, true); });
    // clicked also comes when the button is checked already, so a click on the current source
    // selects it on the mixer again.
    connect(chkmic, &QRadioButton::clicked, this, [this] { SourceSelected(kMicSelect); });
    connect(chkline, &QRadioButton::clicked, this, [this] { SourceSelected(kLineSelect); });
    connect(Command1, &QPushButton::clicked, this, &frmSound::RefreshSoundControls);
    connect(cmdOk, &QPushButton::clicked, this, &QDialog::close);
}

// Reads everything anew from the mixers, so changes made outside the dialog show up. The blockers
// last until the function returns; without them each setValue on a slider would run LevelMoved and
// write the rounded level back to the card.
void frmSound::RefreshSoundControls() {
    QWidget* const loaded[] = {MasterOut,   WaveOut, LineOut, playMic, MasterMute, WaveMute, LinePlayMute,
                               micPlayMute, MicIn,   LineIn,  chkmic,  chkline,    chk20Db,  chkNoMon};
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    for (QWidget* w : loaded) {
        blockers.push_back(std::make_unique<QSignalBlocker>(w));
    }

    // 1. The table from the mixers' current values.
    parts_.controls.SetUpSoundControls();
    const MixerControlTable& table = parts_.controls.mixerControls();
    lblRecord->setText(QString::fromStdString(DeviceNameOf(parts_.controls.inputMixer())));
    lblPlay->setText(QString::fromStdString(DeviceNameOf(parts_.controls.outputMixer())));

    // 2. Levels; a control not found shows 0 and is disabled.
    const std::pair<QSlider*, MixerEntry> levels[] = {{MicIn, kMicRecordLevel},  {LineIn, kLineRecordLevel},
                                                      {MasterOut, kMasterLevel}, {WaveOut, kWaveLevel},
                                                      {playMic, kMicPlayLevel},  {LineOut, kLinePlayLevel}};
    for (const auto& [slider, entry] : levels) {
        const MixerControlRef& ref = table[entry];
        slider->setEnabled(ref.found());
        // A level of 40.2 is rounded to 40 and shown as -40.
        slider->setValue(ref.found() ? -static_cast<int>(RoundHalfEven(ref.value)) : 0);
    }

    // 3. The playback mutes; the line's also goes with its level.
    const std::pair<QCheckBox*, MixerEntry> mutes[] = {{MasterMute, kMasterMute},
                                                       {WaveMute, kWaveMute},
                                                       {LinePlayMute, kLinePlayMute},
                                                       {micPlayMute, kMicPlayMute}};
    for (const auto& [box, entry] : mutes) {
        const MixerControlRef& ref = table[entry];
        // The line mute needs both its own entry and the line level's; the other mutes need only
        // their own. A mute that was not found keeps the mark it had.
        box->setEnabled(ref.found() && (box != LinePlayMute || table[kLinePlayLevel].found()));
        if (ref.found()) {
            box->setChecked(RoundHalfEven(ref.value) != 0);
        }
    }

    // 4. The record source.
    chkmic->setEnabled(table[kMicSelect].found());
    chkline->setEnabled(table[kLineSelect].found());
    // An exclusive group does not let its checked button be cleared by setChecked(false). With the
    // exclusion off, both can end up clear when neither line is the source; it is turned on again
    // below for the user's clicks.
    chkmic->setAutoExclusive(false);
    chkline->setAutoExclusive(false);
    chkmic->setChecked(table[kMicSelect].value == 1.0f);
    // The microphone wins if both entries read 1, so at most one button is checked.
    chkline->setChecked(!chkmic->isChecked() && table[kLineSelect].value == 1.0f);
    chkmic->setAutoExclusive(true);
    chkline->setAutoExclusive(true);

    // 5. Boost and monitor: 2 is not available.
    for (const auto& [box, entry] : {std::pair{chk20Db, kBoost}, std::pair{chkNoMon, kMonitor}}) {
        const MixerControlRef& ref = table[entry];
        // Availability is judged by the value and not by found(), since set-up starts both entries
        // at 2 and a value read replaces it. An unavailable box keeps its mark but is disabled.
        const bool available = ref.value != 2.0f;
        box->setEnabled(available);
        if (available) {
            box->setChecked(RoundHalfEven(ref.value) != 0);
        }
    }
}

// The boost may sit on either mixer, so SoundControls is asked for it at each call. The default
// covers the playback levels and mutes.
mixer::MixerControl& frmSound::MixerOf(MixerEntry entry) {
    switch (entry) {
        case kMicRecordLevel:
        case kMicSelect:
        case kLineRecordLevel:
        case kLineSelect:
        case kMonitor:
            return parts_.controls.inputMixer();
        case kBoost:
            return parts_.controls.boostMixer();
        default:
            return parts_.controls.outputMixer();
    }
}

void frmSound::LevelMoved(MixerEntry entry, int sliderValue) {
    MixerControlRef& ref = parts_.controls.mixerControls()[entry];
    // A slider at -75 gives level 75, and 75 × 655.35 = 49151.25 becomes 49151 units, written to
    // channels 0 and 1 alike.
    const int level = -sliderValue;
    mixer::MixerControl& m = MixerOf(entry);
    try {
        m.SelectByIndexes(ref.indexes());
        const std::int32_t units = MixerUnitsFromPercent(level);
        m.SetValue(units, 0);
        m.SetValue(units, 1);
        m.Apply();
        // Noted only after Apply, so a mixer error leaves the former level in the table.
        ref.value = static_cast<float>(level);
    } catch (const mixer::MixerError&) {
        // The control went away with its card: the slider moves, nothing else.
    }
}

// A checked switch is written as -1 and a checked gain as kMixerLevelMax, but the table notes 1
// for either; unchecked is 0 throughout. After a mixer error the table keeps its former value.
void frmSound::SwitchClicked(MixerEntry entry, bool checked, bool channel0Only) {
    MixerControlRef& ref = parts_.controls.mixerControls()[entry];
    mixer::MixerControl& m = MixerOf(entry);
    try {
        m.SelectByIndexes(ref.indexes());
        // A boost that is a gain rather than a switch goes to its top when checked.
        const std::int32_t value =
            m.ControlIsSwitch() ? (checked ? -1 : 0) : (checked ? mixer::kMixerLevelMax : 0);
        m.SetValue(value, 0);
        if (!channel0Only) {
            m.SetValue(value, 1);
        }
        m.Apply();
        ref.value = checked ? 1.0f : 0.0f;
    } catch (const mixer::MixerError&) {
    }
}

void frmSound::SourceSelected(MixerEntry entry) {
    MixerControlTable& table = parts_.controls.mixerControls();
    try {
        // Takes the line's index, not the control's. The two table entries follow only when the
        // call succeeds and change together, so one is 1 and the other 0.
        parts_.controls.inputMixer().SetRecordSource(table[entry].line);
        table[kMicSelect].value = entry == kMicSelect ? 1.0f : 0.0f;
        table[kLineSelect].value = entry == kLineSelect ? 1.0f : 0.0f;
    } catch (const mixer::MixerError&) {
    }
}

}  // namespace qm::levels
