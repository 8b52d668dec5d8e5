/*
 * Shows the endpoint levels and the output mixer's speaker controls in one dialog. Two paths feed
 * it: the rows of LevelRows read and write through the endpoint library, while sldSpeakers and
 * chkSpeakerMute use the output mixer at the indexes in the shared table. SetControls loads both
 * with signals blocked, and Connect sends changes back along the same paths. Nothing here searches
 * for the speaker entries: the table must be filled before SetControls runs, or those two controls
 * come up disabled.
 */
#include "levels/frmSoundVista.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "common/NumberText.h"
#include "levels/frmVistaTone.h"

namespace qm::levels {
namespace {

constexpr std::string_view kName = "frmSoundVista";

QSlider* Slider(QWidget* parent, const char* name, const char* tip) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(name);
    slider->setToolTip(tip);
    slider->setRange(0, 100);
    slider->setPageStep(10);
    slider->setMinimumWidth(200);
    return slider;
}

QCheckBox* Check(QWidget* parent, const char* name, const char* text, const char* tip) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    box->setToolTip(tip);
    return box;
}

QLabel* Label(QWidget* parent, const char* name, const char* text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

QPushButton* Button(QWidget* parent, const char* name, const char* text, const char* tip) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    // Keeps Enter from pressing a button: in a QDialog push buttons are auto-default unless told
    // otherwise.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

frmSoundVista::frmSoundVista(LevelDialogParts parts, QWidget* parent)
    : LevelDialog(std::move(parts), kName, "Sound Controls", parent) {
    // Connect copies widget pointers out of LevelRows, so Build has to come first. It runs after
    // Open so that what Open does to the widgets reaches no setter.
    Build();
    Open();
    Connect();
}

std::array<frmSoundVista::LevelRow, 10> frmSoundVista::LevelRows() const {
    // One table drives both loading and wiring. Each row has either a slider or a box and null for
    // the other, and the loops over it test only one of the two, so a row must not leave both
    // null. The member pointers are copied at the time of the call, which makes the rows valid
    // only after Build.
    return {{
        {EndpointLevel::kMaster, sldMaster, nullptr, lblSpeaker},
        {EndpointLevel::kMasterMute, nullptr, chkMasterMute, nullptr},
        {EndpointLevel::kLinePlayBack, sldLinePlay, nullptr, lblLinePlay},
        {EndpointLevel::kLinePlayBackMute, nullptr, chkLinePlay, nullptr},
        {EndpointLevel::kMicPlayBack, sldMicPlay, nullptr, lblMicPlay},
        {EndpointLevel::kMicPlayBackMute, nullptr, chkMicPlay, nullptr},
        {EndpointLevel::kMicRecord, sldMic, nullptr, lblMicRecord},
        {EndpointLevel::kMicBoost, nullptr, chkBoost, nullptr},
        {EndpointLevel::kLineRecord, sldLine, nullptr, lblLineRecord},
        {EndpointLevel::kNoMonitor, nullptr, chkNoMon, nullptr},
    }};
}

void frmSoundVista::Build() {
    Frame1 = new QGroupBox("Playback", this);
    Frame1->setObjectName("Frame1");
    Frame2 = new QGroupBox("Record", this);
    Frame2->setObjectName("Frame2");

    Label2 = Label(Frame1, "Label2", "Master % : ");
    sldMaster = Slider(Frame1, "sldMaster", " Master Speaker Volume ");
    chkMasterMute = Check(Frame1, "chkMasterMute", "Mute", "Master Mute Speaker ");
    lblSpeaker = Label(Frame1, "lblSpeaker", "Speaker : ");
    // This slider is the mixer's speaker control, apart from sldMaster, which sets the library's
    // master level; hence neither it nor chkSpeakerMute has a row in LevelRows.
    sldSpeakers = Slider(Frame1, "sldSpeakers", " Percentage of Speaker Output ");
    chkSpeakerMute = Check(Frame1, "chkSpeakerMute", "Mute", " Mute speaker control ");
    lblLinePlay = Label(Frame1, "lblLinePlay", "Line : ");
    sldLinePlay = Slider(Frame1, "sldLinePlay", " Playback Line Level");
    chkLinePlay = Check(Frame1, "chkLinePlay", "Mute", "Mute Playback Line Out ");
    lblMicPlay = Label(Frame1, "lblMicPlay", "Microphone : ");
    sldMicPlay = Slider(Frame1, "sldMicPlay", " Play Back Microphone Level (Should always be muted) ");
    chkMicPlay = Check(Frame1, "chkMicPlay", "Mute", "Mute Play Back Microphone  (Should always be muted) ");
    lblOutputMixer = Label(Frame1, "lblOutputMixer", "");

    lblMicRecord = Label(Frame2, "lblMicRecord", "Microphone : ");
    sldMic = Slider(Frame2, "sldMic", " Recording microphone level ");
    chkBoost = Check(Frame2, "chkBoost", "+20 dB", "Amplify microphone +20 dB ");
    lblLineRecord = Label(Frame2, "lblLineRecord", "Line In : ");
    sldLine = Slider(Frame2, "sldLine", " Recording Line In level");
    chkNoMon =
        Check(Frame2, "chkNoMon", "No Mon", " Record without monitoring (should be checked if availble) ");
    lblInputMixer = Label(Frame2, "lblInputMixer", "");
    lblLineInMixer = Label(Frame2, "lblLineInMixer", "");

    cmdTone = Button(this, "cmdTone", "Tone", " Internal soundcard tone controls ");
    cmdSync =
        Button(this, "cmdSync", "Sync",
               "Sync all controls with windows levels. Only useful if windows controls are adjested while "
               "this dialog box is open ");
    Command1 = Button(this, "Command1", "Close", " Close Dialog ");

    auto* play = new QGridLayout(Frame1);
    QWidget* playRows[][3] = {{Label2, sldMaster, chkMasterMute},
                              {lblSpeaker, sldSpeakers, chkSpeakerMute},
                              {lblLinePlay, sldLinePlay, chkLinePlay},
                              {lblMicPlay, sldMicPlay, chkMicPlay}};
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            play->addWidget(playRows[row][column], row, column);
        }
    }
    play->addWidget(lblOutputMixer, 4, 0, 1, 3);

    auto* record = new QGridLayout(Frame2);
    record->addWidget(lblMicRecord, 0, 0);
    record->addWidget(sldMic, 0, 1);
    record->addWidget(chkBoost, 0, 2);
    record->addWidget(lblInputMixer, 1, 1, 1, 2);
    record->addWidget(lblLineRecord, 2, 0);
    record->addWidget(sldLine, 2, 1);
    record->addWidget(chkNoMon, 2, 2);
    record->addWidget(lblLineInMixer, 3, 1, 1, 2);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdTone);
    buttons->addWidget(cmdSync);
    buttons->addStretch();
    buttons->addWidget(Command1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Frame1);
    layout->addWidget(Frame2);
    layout->addLayout(buttons);
}

void frmSoundVista::Connect() {
    // Each control's setter, its status ignored. The master slider shows what the library
    // set: 0 when it is not open or has no master.
    const EndpointLevels* l = &parts_.library;
    for (const LevelRow& row : LevelRows()) {
        // The row array lives only as long as this loop, so the handlers copy the level and the
        // slider pointer and keep no reference to the row.
        const EndpointLevel level = row.level;
        if (row.box != nullptr) {
            connect(row.box, &QCheckBox::clicked, this, [l, level](bool checked) {
                std::int32_t s = 0;
                l->Set(level, checked ? 1 : 0, s);
            });
        } else if (level == EndpointLevel::kMaster) {
            connect(row.slider, &QSlider::valueChanged, this, [l, slider = row.slider](int v) {
                std::int32_t s = 0;
                const std::int32_t set = l->SetMasterVolume(v, s);
                // Without the blocker, setValue would emit valueChanged again and call the setter
                // a second time from within this handler whenever the library's answer differs
                // from `v`.
                const QSignalBlocker blocker(slider);
                slider->setValue(set);
            });
        } else {
            connect(row.slider, &QSlider::valueChanged, this, [l, level](int v) {
                std::int32_t s = 0;
                l->Set(level, v, s);
            });
        }
    }
    connect(sldSpeakers, &QSlider::valueChanged, this, &frmSoundVista::SpeakersMoved);
    connect(chkSpeakerMute, &QCheckBox::clicked, this, &frmSoundVista::SpeakerMuteClicked);
    connect(cmdSync, &QPushButton::clicked, this, &frmSoundVista::SetControls);
    connect(cmdTone, &QPushButton::clicked, this, [this] {
        // exec returns once the tone dialog is closed, so the object can live on the stack; this
        // dialog is its parent only for that time.
        frmVistaTone tone(parts_.library, this);
        tone.exec();
    });
    connect(Command1, &QPushButton::clicked, this, &QDialog::close);
}

void frmSoundVista::SetControls() {
    const EndpointLevels& l = parts_.library;
    // Loading the controls must not move the levels they show.
    QWidget* const loaded[] = {sldMaster,   chkMasterMute, sldSpeakers, chkSpeakerMute,
                               sldLinePlay, chkLinePlay,   sldMicPlay,  chkMicPlay,
                               sldMic,      sldLine,       chkBoost,    chkNoMon};
    // The blockers last until the method returns and then restore the signals. They matter for
    // Sync, when the handlers are already connected.
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    for (QWidget* w : loaded) {
        blockers.push_back(std::make_unique<QSignalBlocker>(w));
    }

    // The speaker controls of the output mixer; disabled when the mixer has none.
    MixerControlTable& table = parts_.controls.mixerControls();
    mixer::MixerControl& out = parts_.controls.outputMixer();
    // Reads the live value instead of the table's copy; only the indexes come from the table. An
    // entry not found and a mixer error both give nullopt, which disables the control.
    const auto load = [&out](const MixerControlRef& entry) -> std::optional<std::int32_t> {
        try {
            if (entry.found()) {
                out.SelectByIndexes(entry.indexes());
                return out.GetValue(0);
            }
        } catch (const mixer::MixerError&) {
        }
        return std::nullopt;
    };
    const auto speakers = load(table[kMasterLevel]);
    // Each load can enable as well as disable, so these two come back when their control can be
    // read again.
    sldSpeakers->setEnabled(speakers.has_value());
    if (speakers) {
        // The inverse of SpeakersMoved, which multiplies by the same factor; rounding brings a
        // reading slightly off a multiple back to its slider step.
        sldSpeakers->setValue(
            static_cast<int>(RoundHalfEven(*speakers / static_cast<double>(kSpeakerFactor))));
    }
    const auto speakerMute = load(table[kMasterMute]);
    chkSpeakerMute->setEnabled(speakerMute.has_value());
    if (speakerMute) {
        chkSpeakerMute->setChecked(*speakerMute != 0);
    }

    // Which recording row the capture device feeds.
    std::int32_t s = 0;
    lblOutputMixer->setText(QString::fromStdString(parts_.outputDescription()));
    // Called for its status alone. 0 is taken to mean that the capture device is a microphone, so
    // its name goes to the microphone row; any other status puts it on the line row, without
    // asking the line's own getter.
    l.GetMicRecordVolume(s);
    const QString input = QString::fromStdString(parts_.inputDescription());
    lblInputMixer->setText(s == 0 ? input : "Not Selected");
    lblLineInMixer->setText(s == 0 ? "Not Selected" : input);

    // Each control from its getter; a failing getter disables it for good.
    for (const LevelRow& row : LevelRows()) {
        const double value = l.Get(row.level, s);
        if (row.slider != nullptr) {
            row.slider->setValue(static_cast<int>(value));
        } else {
            row.box->setChecked(value != 0.0);
        }
        // Nothing in this method enables a row again, so Sync leaves it off even when the getter
        // succeeds later. The switch rows have no label, hence the null test below.
        if (s != 0) {
            (row.slider != nullptr ? static_cast<QWidget*>(row.slider) : row.box)->setEnabled(false);
            if (row.label != nullptr) {
                row.label->setEnabled(false);
            }
        }
    }

    // The tone dialog only when the library has tone controls.
    EqRange range;
    // The range itself is not used; a status of 0 is the answer.
    cmdTone->setEnabled(l.GetEQRange(range) == 0);
}

void frmSoundVista::SpeakersMoved(int value) {
    const MixerControlRef& entry = parts_.controls.mixerControls()[kMasterLevel];
    mixer::MixerControl& out = parts_.controls.outputMixer();
    try {
        out.SelectByIndexes(entry.indexes());
        // Each channel is applied before the next is set. The table's value is left alone, since
        // SetControls reads the mixer itself.
        out.SetValue(value * kSpeakerFactor, 0);
        out.Apply();
        out.SetValue(value * kSpeakerFactor, 1);
        out.Apply();
    } catch (const mixer::MixerError&) {
        // The speaker control is gone (the card went away): nothing to set.
    }
}

void frmSoundVista::SpeakerMuteClicked(bool checked) {
    MixerControlRef& entry = parts_.controls.mixerControls()[kMasterMute];
    mixer::MixerControl& out = parts_.controls.outputMixer();
    try {
        out.SelectByIndexes(entry.indexes());
        // Checked is sent as 1, and to channel 0 only, unlike the mutes in frmSound, where a
        // switch gets -1 on both channels. The table's value follows only if no mixer call throws.
        out.SetValue(checked ? 1 : 0, 0);
        out.Apply();
        entry.value = checked ? 1.0f : 0.0f;
    } catch (const mixer::MixerError&) {
    }
}

}  // namespace qm::levels
