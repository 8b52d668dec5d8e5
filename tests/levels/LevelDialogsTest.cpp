// The level dialogs on real widgets (offscreen): the endpoint path's dialogs against the real
// library on the built-in card's endpoints with an in-memory output mixer, the mixer path's
// dialog on in-memory mixers. Screenshots of each go to the test's temporary folder, at the
// natural font size and at 1.5 times it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include "EndpointRig.h"
#include "levels/SoundControls.h"
#include "levels/frmSound.h"
#include "levels/frmSoundVista.h"
#include "levels/frmVistaTone.h"
#include "mixer/MemoryMixer.h"
#include "settings/MemorySettingsStore.h"

namespace qm::levels::test {
namespace {

using mixer::MemoryMixer;
using mixer::MemoryMixerDevice;
using mixer::MixerIndexes;

// The events are processed between show() and grab() so that layout and painting are done before
// the picture is taken. The widget stays visible afterwards, so a caller that wants it hidden
// closes it itself.
void Screenshot(QWidget& widget, const std::string& name) {
    widget.show();
    QApplication::processEvents();
    widget.grab().save(QString::fromStdString(::testing::TempDir() + "qm-levels-" + name + ".png"));
}

// The font of the application at `scale` times its size for as long as it lives.
class ScaledFont {
  public:
    // The old font is copied before the change, so the destructor can put it back. The size is set
    // as a fraction, so 9 points at 1.5 become 13.5 and are not rounded.
    explicit ScaledFont(double scale) : saved_(QApplication::font()) {
        QFont font = saved_;
        font.setPointSizeF(font.pointSizeF() * scale);
        QApplication::setFont(font);
    }
    ~ScaledFont() { QApplication::setFont(saved_); }

  private:
    QFont saved_;
};

// Finds a widget at any depth by object name and type. A wrong name or a wrong type gives null and
// a failed expectation, but the test runs on, so a caller unsure of the name checks before using
// the pointer.
template <typename W>
W* Child(QWidget& dialog, const char* name) {
    W* w = dialog.findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// One row of the caption table. `name` is the widget's object name, as Child() looks it up.
struct Caption {
    const char* name;
    const char* text;     // caption, or null for none to check
    const char* toolTip;  // or null
};

// Joins the real endpoint library, through `rig`, with a mixer device that lives in memory. The
// fixture opens no endpoints: each test calls rig.Open() or closes the card itself, before it
// builds its dialog.
class EndpointDialogs : public ::testing::Test {
  protected:
    // One device serves as both input and output, so a write through either mixer shows in the
    // other and in Mixer(). Both mixers select it before SetUpSoundControls() runs, as the
    // controls are built on those two mixers.
    EndpointDialogs()
        : device(std::make_shared<MemoryMixerDevice>("Built-in Loopback Card",
                                                     MemoryMixerDevice::CodecLayout())),
          input({device}),
          output({device}),
          controls(input, output, 6) {
        input.SelectDevice(0);
        output.SelectDevice(0);
        controls.SetUpSoundControls();
    }
    LevelDialogParts Parts() {
        // The two callbacks supply the device names the dialog shows. The input name lands in the
        // microphone label or in the line input label, depending on how the rig was opened.
        return {controls, rig.levels, store, [] { return std::string("Built-in Loopback Card Input"); },
                [] { return std::string("Built-in Loopback Card Output"); }};
    }
    // Reads the in-memory device directly, past the controls and the dialog, so a test sees what
    // was really written. The result has one entry per channel.
    std::vector<std::int32_t> Mixer(const char* line, const char* control) {
        return device->Read(device->Find("Playback", line, control));
    }
    // Members are built in this order and destroyed in reverse: `device` must exist before the
    // mixers that take it, and the mixers before `controls`. `rig` goes last, so the sound card is
    // closed after everything else is gone.
    EndpointRig rig;
    std::shared_ptr<MemoryMixerDevice> device;
    MemoryMixer input;
    MemoryMixer output;
    SoundControls controls;
    settings::MemorySettingsStore store;
    std::int32_t status = 0;
};

TEST_F(EndpointDialogs, SoundControlsCarryEveryCaptionAndToolTip) {
    rig.Open(true);
    frmSoundVista dialog(Parts());
    EXPECT_EQ(dialog.windowTitle(), "Sound Controls");
    // Texts are compared exactly, so leading and trailing spaces count as part of each tool tip.
    const Caption captions[] = {
        {"sldMaster", nullptr, " Master Speaker Volume "},
        {"chkMasterMute", "Mute", "Master Mute Speaker "},
        {"sldSpeakers", nullptr, " Percentage of Speaker Output "},
        {"chkSpeakerMute", "Mute", " Mute speaker control "},
        {"sldLinePlay", nullptr, " Playback Line Level"},
        {"chkLinePlay", "Mute", "Mute Playback Line Out "},
        {"sldMicPlay", nullptr, " Play Back Microphone Level (Should always be muted) "},
        {"chkMicPlay", "Mute", "Mute Play Back Microphone  (Should always be muted) "},
        {"sldMic", nullptr, " Recording microphone level "},
        {"sldLine", nullptr, " Recording Line In level"},
        {"chkBoost", "+20 dB", "Amplify microphone +20 dB "},
        {"chkNoMon", "No Mon", " Record without monitoring (should be checked if availble) "},
        {"cmdTone", "Tone", " Internal soundcard tone controls "},
        {"cmdSync", "Sync",
         "Sync all controls with windows levels. Only useful if windows controls are adjested while this "
         "dialog "
         "box is open "},
        {"Command1", "Close", " Close Dialog "},
        {"Label2", "Master % : ", nullptr},
        {"lblSpeaker", "Speaker : ", nullptr},
        {"lblLinePlay", "Line : ", nullptr},
        {"lblMicPlay", "Microphone : ", nullptr},
        {"lblMicRecord", "Microphone : ", nullptr},
        {"lblLineRecord", "Line In : ", nullptr},
    };
    for (const Caption& c : captions) {
        QWidget* w = Child<QWidget>(dialog, c.name);
        // Child() has already reported a missing name; this stops the test before the null pointer
        // is used below.
        ASSERT_NE(w, nullptr);
        if (c.toolTip != nullptr) {
            EXPECT_EQ(w->toolTip(), c.toolTip) << c.name;
        }
        if (c.text != nullptr) {
            // A row with a caption must name a button or a label: check boxes count as buttons,
            // and anything that is not a button is read as a label.
            const auto* button = qobject_cast<QAbstractButton*>(w);
            const auto* label = qobject_cast<QLabel*>(w);
            EXPECT_EQ(button ? button->text() : label->text(), c.text) << c.name;
        }
        if (auto* slider = qobject_cast<QSlider*>(w)) {
            EXPECT_EQ(slider->minimum(), 0) << c.name;
            EXPECT_EQ(slider->maximum(), 100) << c.name;
        }
    }
    EXPECT_EQ(Child<QGroupBox>(dialog, "Frame1")->title(), "Playback");
    EXPECT_EQ(Child<QGroupBox>(dialog, "Frame2")->title(), "Record");
    EXPECT_EQ(dialog.lblOutputMixer->text(), "Built-in Loopback Card Output");
    Screenshot(dialog, "frmSoundVista");
    {
        // The second dialog is built while the larger font is in force, so its layout is worked
        // out from that font. Being declared later, it is also destroyed before the old font
        // returns.
        ScaledFont large(1.5);
        frmSoundVista bigger(Parts());
        Screenshot(bigger, "frmSoundVista-large");
        bigger.close();
    }
}

TEST_F(EndpointDialogs, TheCaptureDeviceFeedsTheMicrophoneOrTheLineRow) {
    rig.Open(true);
    {
        // The block ends this dialog before the library is reopened with the same capture device
        // in the other role.
        frmSoundVista dialog(Parts());
        EXPECT_TRUE(dialog.sldMic->isEnabled());
        EXPECT_TRUE(dialog.chkBoost->isEnabled());
        EXPECT_FALSE(dialog.sldLine->isEnabled());
        EXPECT_FALSE(dialog.lblLineRecord->isEnabled());
        EXPECT_FALSE(dialog.chkNoMon->isEnabled());  // the no-monitor switch is the line input's
        EXPECT_EQ(dialog.lblInputMixer->text(), "Built-in Loopback Card Input");
        EXPECT_EQ(dialog.lblLineInMixer->text(), "Not Selected");
        dialog.close();
    }
    // Now the loopback input is passed as the line input and the microphone name is empty, so each
    // row's expectation is the reverse of the one above.
    rig.Open(false);
    frmSoundVista dialog(Parts());
    EXPECT_FALSE(dialog.sldMic->isEnabled());
    EXPECT_FALSE(dialog.lblMicRecord->isEnabled());
    EXPECT_FALSE(dialog.chkBoost->isEnabled());
    EXPECT_TRUE(dialog.sldLine->isEnabled());
    EXPECT_TRUE(dialog.chkNoMon->isEnabled());
    EXPECT_EQ(dialog.lblInputMixer->text(), "Not Selected");
    EXPECT_EQ(dialog.lblLineInMixer->text(), "Built-in Loopback Card Input");
    dialog.close();
}

TEST_F(EndpointDialogs, ControlsActOnTheLibraryAtOnce) {
    rig.Open(true);
    frmSoundVista dialog(Parts());
    // Setting the slider from code runs the same handler as dragging it. The checks are exact,
    // while the library reads some percentages back one lower, so a new value here has to be one
    // that survives the trip through the dB steps.
    dialog.sldMaster->setValue(60);
    EXPECT_EQ(rig.levels.GetMasterVolume(status), 60);
    dialog.sldLinePlay->setValue(40);
    EXPECT_EQ(rig.levels.GetLinePlayBack(status), 40);
    dialog.sldMic->setValue(25);
    EXPECT_EQ(rig.levels.GetMicRecordVolume(status), 25);
    // The starting state of the boost is not assumed; the test only asks that a click flips it.
    // The master mute below is different: it is expected to be on after one click, so it has to
    // start off.
    const bool boost = rig.levels.GetMicBoost(status);
    dialog.chkBoost->click();
    EXPECT_EQ(rig.levels.GetMicBoost(status), !boost);
    const bool micMute = rig.levels.GetMicPlayBackMute(status);
    dialog.chkMicPlay->click();
    EXPECT_EQ(rig.levels.GetMicPlayBackMute(status), !micMute);
    dialog.chkMasterMute->click();
    EXPECT_TRUE(rig.levels.GetMasterMute(status));

    // Levels changed elsewhere show after Sync.
    rig.levels.SetMasterVolume(25, status);
    // The click above left the mute on, in the library and in the check box. Turning it off behind
    // the dialog's back means the box can only clear if Sync reads the library again.
    rig.levels.SetMasterMute(0, status);
    dialog.cmdSync->click();
    EXPECT_EQ(dialog.sldMaster->value(), 25);
    EXPECT_FALSE(dialog.chkMasterMute->isChecked());
    EXPECT_EQ(rig.levels.GetMasterVolume(status), 25);  // loading moved nothing
    dialog.close();
}

TEST_F(EndpointDialogs, MasterSnapsBackToZeroWhileTheLibraryIsNotOpen) {
    rig.Open(true);
    frmSoundVista dialog(Parts());
    // The card is closed under a living dialog, so the write caused by the next slider move fails
    // and the slider drops from 70 to 0.
    rig.library.CloseSoundCard();
    dialog.sldMaster->setValue(70);
    EXPECT_EQ(dialog.sldMaster->value(), 0);
    // A getter that fails disables its control, and Sync never enables it again.
    dialog.cmdSync->click();
    EXPECT_FALSE(dialog.sldMaster->isEnabled());
    EXPECT_FALSE(dialog.lblSpeaker->isEnabled());
    EXPECT_FALSE(dialog.chkMasterMute->isEnabled());
    EXPECT_FALSE(dialog.cmdTone->isEnabled());
    rig.Open(true);
    dialog.cmdSync->click();
    EXPECT_FALSE(dialog.sldMaster->isEnabled());
    // The tone button is the exception to the one-way disabling: it follows the library's present
    // state and comes back once the card is open again, while the master slider stays disabled.
    EXPECT_TRUE(dialog.cmdTone->isEnabled());
    dialog.close();
}

TEST_F(EndpointDialogs, SpeakerSliderDrivesTheOutputMixersMasterWithTheFactor) {
    rig.Open(true);
    const MixerControlTable& table = controls.mixerControls();
    ASSERT_TRUE(table[kMasterLevel].found());
    EXPECT_EQ(table[kMasterLevel].identification, "Master Volume");  // the last "VOL" of the line walk
    EXPECT_EQ(table[kMasterMute].identification, "Master Mute");
    frmSoundVista dialog(Parts());
    // Each slider step is worth 655 mixer units, on both channels: 100 gives 65500, not the full
    // 65535, and 50 gives 32750.
    dialog.sldSpeakers->setValue(100);
    EXPECT_EQ(Mixer("Master", "Master Volume"), (std::vector<std::int32_t>{65500, 65500}));
    dialog.sldSpeakers->setValue(50);
    EXPECT_EQ(Mixer("Master", "Master Volume"), (std::vector<std::int32_t>{32750, 32750}));

    // This write goes straight to the device, so the dialog learns of it only through Sync.
    device->Write(table[kMasterLevel].indexes(), {65535, 65535});
    dialog.cmdSync->click();
    EXPECT_EQ(dialog.sldSpeakers->value(), 100);  // 65535 / 655 = 100.05

    dialog.chkSpeakerMute->click();
    EXPECT_EQ(Mixer("Master", "Master Mute")[0], 1);
    // The click must update the cached value in the controls' table as well as the device.
    EXPECT_EQ(controls.mixerControls()[kMasterMute].value, 1.0f);
    dialog.close();
}

TEST_F(EndpointDialogs, ClosingSavesThePositionAndSaysTheDialogIsGone) {
    rig.Open(true);
    // The dialog is on the heap without an owner because closing it deletes it. QPointer turns
    // null at that moment, which is how the loop below sees the deletion.
    QPointer<frmSoundVista> dialog = new frmSoundVista(Parts());
    EXPECT_TRUE(controls.levelDialogOpen);
    dialog->show();
    dialog->move(120, 90);
    QTest::mouseClick(dialog->Command1, Qt::LeftButton);
    for (int i = 0; i < 50 && !dialog.isNull(); ++i) {
        QTest::qWait(2);  // an event loop deletes what closing gave up
    }
    EXPECT_TRUE(dialog.isNull());
    EXPECT_FALSE(controls.levelDialogOpen);
    // "-1" is the default handed back when nothing is stored, so any other value shows that the
    // position was saved. The exact coordinates are not compared with the move to 120, 90.
    EXPECT_NE(store.GetSetting("Windows", "frmSoundVista Left", "-1"), "-1");
    EXPECT_NE(store.GetSetting("Windows", "frmSoundVista Top", "-1"), "-1");
}

TEST_F(EndpointDialogs, ToneDialogRangesAndSetsTheToneLevels) {
    rig.Open(true);
    // Bass starts from a known 0, so that the "0 dB" label can be checked before the slider moves.
    rig.levels.SetBass(0, status);
    frmVistaTone tone(rig.levels);
    EXPECT_EQ(tone.windowTitle(), "Tone Controls");
    for (QSlider* slider : {tone.sldBass, tone.sldMid, tone.sldTreble}) {
        EXPECT_EQ(slider->minimum(), -12);
        EXPECT_EQ(slider->maximum(), 12);
        EXPECT_TRUE(slider->isEnabled());
    }
    EXPECT_EQ(tone.sldBass->toolTip(), " Adjust Bass Response ");
    EXPECT_EQ(tone.sldMid->toolTip(), " Adjust Midrange Response ");
    EXPECT_EQ(tone.sldTreble->toolTip(), " Adjust Treble Response ");
    EXPECT_EQ(tone.lblBass->text(), "Bass : ");
    EXPECT_EQ(tone.lblMid->text(), "Mid Range : ");
    EXPECT_EQ(tone.lblTreble->text(), "Treble : ");
    EXPECT_EQ(tone.lblBassValue->text(), "0 dB");
    tone.sldBass->setValue(-4);
    EXPECT_EQ(rig.levels.GetBass(status), -4.0);
    EXPECT_EQ(tone.lblBassValue->text(), "-4 dB");
    tone.sldTreble->setValue(6);
    EXPECT_EQ(rig.levels.GetTreble(status), 6.0);
    Screenshot(tone, "frmVistaTone");
    {
        ScaledFont large(1.5);
        frmVistaTone bigger(rig.levels);
        Screenshot(bigger, "frmVistaTone-large");
    }
    // The test moved bass to -4 and treble to 6; both go back to 0. The midrange was never
    // changed.
    rig.levels.SetBass(0, status);
    rig.levels.SetTreble(0, status);
}

TEST_F(EndpointDialogs, ToneDialogDisablesTheMissingControls) {
    // With no card open the tone getters fail, and the dialog must disable sliders and labels
    // alike as it is built.
    rig.library.CloseSoundCard();
    frmVistaTone tone(rig.levels);
    // The list type is spelled out because sliders and labels are different pointer types, from
    // which no common one is deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{tone.sldBass, tone.lblBass, tone.lblBassValue,
                                                      tone.sldMid, tone.sldTreble, tone.lblTrebleValue}) {
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    }
}

TEST_F(EndpointDialogs, ToneButtonOpensTheToneDialogModal) {
    rig.Open(true);
    frmSoundVista dialog(Parts());
    bool seen = false;
    // Queued before the click because cmdTone's click does not return while the modal dialog is
    // up. The timer fires inside that dialog's own event loop, notes whether it is modal and
    // closes it, which lets the click return.
    QTimer::singleShot(0, [&seen] {
        // The tone dialog is created inside frmSoundVista, so the test has no pointer to it and
        // searches the application's top-level windows.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* tone = qobject_cast<frmVistaTone*>(w); tone != nullptr && tone->isVisible()) {
                seen = tone->isModal();
                tone->cmdClose->click();
            }
        }
    });
    dialog.cmdTone->click();
    // `seen` stays false if the dialog never appeared and also if it appeared without being modal.
    EXPECT_TRUE(seen);
    dialog.close();
}

}  // namespace
}  // namespace qm::levels::test
