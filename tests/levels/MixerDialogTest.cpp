// The mixer path: the table of mixer-control references filled from in-memory mixers, and the
// level dialog frmSound on real widgets (offscreen) acting on them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <tuple>
#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include "levels/SoundControls.h"
#include "levels/frmSound.h"
#include "mixer/MemoryMixer.h"
#include "settings/MemorySettingsStore.h"

namespace qm::levels::test {
namespace {

using mixer::MemoryMixer;
using mixer::MemoryMixerDevice;
using mixer::MixerKind;
using mixer::MixerLayout;

// The built-in card's layout without the lines whose name is `without`.
MixerLayout CodecWithout(const std::string& without) {
    // The name is matched in each destination, so leaving out "Mic" takes away both the recording
    // and the playback line of that name. A name that matches nothing leaves the layout whole.
    MixerLayout layout = MemoryMixerDevice::CodecLayout();
    for (auto& destination : layout) {
        std::erase_if(destination.lines,
                      [&](const mixer::MixerLineInfo& line) { return line.name == without; });
    }
    return layout;
}

// One in-memory card stands behind both mixers, so a test can move a widget and read the result
// straight from the device. Playback controls sit under the "Playback" destination and recording
// controls under "Capture" of that same card.
class MixerPath : public ::testing::Test {
  protected:
    // The layout is a parameter so that a derived fixture can take lines away before the device is
    // built.
    explicit MixerPath(MixerLayout layout = MemoryMixerDevice::CodecLayout())
        : device(std::make_shared<MemoryMixerDevice>("Built-in Loopback Card", std::move(layout))),
          input({device}),
          output({device}),
          controls(input, output, 5) {
        // Both mixers get their device before a test builds the table or a dialog, since those
        // read whatever device is selected.
        input.SelectDevice(0);
        output.SelectDevice(0);
    }
    // The dialog gets references into the fixture and two fixed name callbacks.
    LevelDialogParts Parts() {
        return {controls, library, store, [] { return std::string("in"); },
                [] { return std::string("out"); }};
    }
    // Reads past the mixers and the table, so a check sees what really arrived at the device, one
    // value per channel.
    std::vector<std::int32_t> At(const char* destination, const char* line, const char* control) {
        return device->Read(device->Find(destination, line, control));
    }
    // Writes behind the table's back, as another program would. The table's values stay as they
    // were until the controls are set up again, a dialog is opened or Sync is pressed.
    void Set(const char* destination, const char* line, const char* control,
             std::vector<std::int32_t> values) {
        device->Write(device->Find(destination, line, control), values);
    }
    // Members are built in the order they are declared, so the device has to come before the
    // mixers that take it, and the mixers before the controls that refer to them.
    std::shared_ptr<MemoryMixerDevice> device;
    MemoryMixer input;
    MemoryMixer output;
    SoundControls controls;
    EndpointLevels library;
    settings::MemorySettingsStore store;
};

TEST_F(MixerPath, TableFindsTheFourteenControlsByKindAndName) {
    // Both writes come before the set-up because that is when the table takes its values from the
    // mixers.
    Set("Capture", "Line", "Line Select", {1});
    Set("Playback", "Wave", "Wave Volume", {32768, 32768});
    controls.SetUpSoundControls();
    const MixerControlTable& t = controls.mixerControls();
    const std::pair<MixerEntry, const char*> expected[] = {
        {kMicRecordLevel, "Mic Volume"},   {kMicSelect, "Mic Select"},   {kBoost, "Mic Boost"},
        {kLineRecordLevel, "Line Volume"}, {kLineSelect, "Line Select"}, {kMasterLevel, "Master Volume"},
        {kMasterMute, "Master Mute"},      {kWaveLevel, "Wave Volume"},  {kWaveMute, "Wave Mute"},
        {kMicPlayLevel, "Mic Volume"},     {kMicPlayMute, "Mic Mute"},   {kLinePlayLevel, "Line Volume"},
        {kLinePlayMute, "Line Mute"},      {kMonitor, "Capture Mute"},
    };
    for (const auto& [entry, name] : expected) {
        EXPECT_TRUE(t[entry].found()) << name;
        EXPECT_EQ(t[entry].identification, name);
    }
    // "Mic Volume" exists on both sides, so the name alone cannot tell the two entries apart.
    // Destination 0 is playback and 1 is recording.
    EXPECT_EQ(t[kMicPlayLevel].destination, 0);
    EXPECT_EQ(t[kMicRecordLevel].destination, 1);
    // 32768 / 65535 is 50.0008 percent, which is why an exact comparison would fail.
    EXPECT_NEAR(t[kWaveLevel].value, 50.0, 0.001);  // percent
    EXPECT_NEAR(t[kMasterLevel].value, 75.0, 0.01);
    EXPECT_EQ(t[kLineSelect].value, 1.0f);
    EXPECT_EQ(t[kBoost].value, 0.0f);
    // With a boost switch on the input mixer, that mixer is the one chosen; the output mixer is
    // the fallback.
    EXPECT_EQ(&controls.boostMixer(), &input);
}

TEST(MixerPathTable, WithoutMixerDevicesNothingIsFoundAndSwitchesAreNotAvailable) {
    MemoryMixer input({});
    MemoryMixer output({});
    SoundControls controls(input, output, 5);
    controls.SetUpSoundControls();
    for (const MixerControlRef& entry : controls.mixerControls()) {
        EXPECT_FALSE(entry.found());
    }
    // Switches hold 0 for off and 1 for on, so 2 marks a switch that was not found.
    EXPECT_EQ(controls.mixerControls()[kBoost].value, 2.0f);
    EXPECT_EQ(controls.mixerControls()[kMonitor].value, 2.0f);
}

TEST(MixerPathTable, BoostIsFoundOnTheOutputMixerWhenTheInputHasNone) {
    // Without its "Mic" line the input card offers no boost switch, which forces the search on to
    // the output mixer.
    auto plain = std::make_shared<MemoryMixerDevice>("Plain", CodecWithout("Mic"));
    MixerLayout layout = CodecWithout("Mic");
    // The switch goes on a playback line that is not called "Mic", so it must be found by the
    // control's own name.
    layout[0].lines[0].controls.push_back({"Mic Gain", MixerKind::kOnOffControl, true, 1});  // "ain"
    auto withGain = std::make_shared<MemoryMixerDevice>("Gain", layout);
    MemoryMixer input({plain});
    MemoryMixer output({withGain});
    input.SelectDevice(0);
    output.SelectDevice(0);
    SoundControls controls(input, output, 5);
    controls.SetUpSoundControls();
    EXPECT_EQ(&controls.boostMixer(), &output);
    EXPECT_EQ(controls.mixerControls()[kBoost].identification, "Mic Gain");
    EXPECT_FALSE(controls.mixerControls()[kMicRecordLevel].found());
}

TEST_F(MixerPath, DialogShowsTheMixersLevelsAndNames) {
    // The dialog reads the mixers while it is constructed, so these values must be in place first.
    Set("Playback", "Master", "Master Volume", {32768, 32768});
    Set("Playback", "Line", "Line Mute", {1, 1});
    Set("Capture", "Mic", "Mic Select", {1});
    frmSound dialog(Parts());
    EXPECT_EQ(dialog.windowTitle(), "Sound Card Controls");
    EXPECT_TRUE(controls.levelDialogOpen);
    // Sliders run on negated percent: 50 percent shows as -50, full level is -100 and silence is
    // 0.
    EXPECT_EQ(dialog.MasterOut->value(), -50);
    EXPECT_EQ(dialog.MasterOut->minimum(), -100);
    EXPECT_EQ(dialog.MasterOut->maximum(), 0);
    EXPECT_TRUE(dialog.LinePlayMute->isChecked());
    EXPECT_FALSE(dialog.MasterMute->isChecked());
    EXPECT_TRUE(dialog.chkmic->isChecked());
    EXPECT_FALSE(dialog.chkline->isChecked());
    EXPECT_TRUE(dialog.chk20Db->isEnabled());
    EXPECT_EQ(dialog.lblPlay->text(), "Built-in Loopback Card");
    EXPECT_EQ(dialog.lblRecord->text(), "Built-in Loopback Card");
    EXPECT_EQ(dialog.chk20Db->text(), "+20 Db");
    EXPECT_EQ(dialog.chkNoMon->text(), "Mon Off");
    EXPECT_EQ(dialog.chkmic->text(), "Select");
    EXPECT_EQ(dialog.Command1->text(), "Sync");
    EXPECT_EQ(dialog.cmdOk->text(), "Close");

    dialog.show();
    QApplication::processEvents();
    // The picture is kept for looking at; nothing compares it.
    dialog.grab().save(QString::fromStdString(::testing::TempDir() + "qm-levels-frmSound.png"));
    {
        // The font belongs to the whole application, so it is put back before the block ends;
        // otherwise later dialogs would be laid out with the larger one.
        QFont saved = QApplication::font();
        QFont large = saved;
        large.setPointSizeF(saved.pointSizeF() * 1.5);
        QApplication::setFont(large);
        frmSound bigger(Parts());
        bigger.show();
        QApplication::processEvents();
        bigger.grab().save(QString::fromStdString(::testing::TempDir() + "qm-levels-frmSound-large.png"));
        bigger.close();
        QApplication::setFont(saved);
    }
    dialog.close();
    // The flag is set by constructing a dialog and cleared by closing it.
    EXPECT_FALSE(controls.levelDialogOpen);
}

// The pixels of the slider's highlight colour (its filled groove) in the top and the bottom
// third of a grab of it.
std::pair<int, int> FilledTopAndBottom(QSlider& slider) {
    const QImage image = slider.grab().toImage();
    const int highlightHue = slider.palette().color(QPalette::Highlight).hslHue();
    int top = 0;
    int bottom = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const bool filled = c.hslSaturation() > 80 && std::abs(c.hslHue() - highlightHue) < 20;
            top += filled && y < image.height() / 3 ? 1 : 0;
            bottom += filled && y >= 2 * image.height() / 3 ? 1 : 0;
        }
    }
    return {top, bottom};
}

TEST_F(MixerPath, SlidersFillFromTheBottomUpToTheirLevel) {
    frmSound dialog(Parts());
    dialog.show();
    QApplication::processEvents();
    QSlider& master = *dialog.MasterOut;
    master.setValue(-100);  // level 100: the handle at the top, the groove filled below it
    auto [top, bottom] = FilledTopAndBottom(master);
    EXPECT_GT(bottom, 20) << "full level looks empty";
    master.setValue(0);  // level 0: the handle at the bottom, nothing filled above it
    std::tie(top, bottom) = FilledTopAndBottom(master);
    EXPECT_EQ(top, 0);
    master.setValue(-50);
    std::tie(top, bottom) = FilledTopAndBottom(master);
    EXPECT_EQ(top, 0);
    EXPECT_GT(bottom, 20);
    master.grab().save(QString::fromStdString(::testing::TempDir() + "qm-levels-slider-half.png"));
    dialog.close();
}

TEST_F(MixerPath, LevelsMuteAndSourcesReachTheMixers) {
    frmSound dialog(Parts());
    dialog.MasterOut->setValue(-50);  // 50 × 655.35 = 32767.5, to even
    EXPECT_EQ(At("Playback", "Master", "Master Volume"), (std::vector<std::int32_t>{32768, 32768}));
    // The table keeps the percentage asked for, exactly 50, and not the 50.0008 that the rounded
    // device value would give.
    EXPECT_EQ(controls.mixerControls()[kMasterLevel].value, 50.0f);
    // The lowest slider position is full level: 100 × 655.35 = 65535 on both channels.
    dialog.MicIn->setValue(-100);
    EXPECT_EQ(At("Capture", "Mic", "Mic Volume"), (std::vector<std::int32_t>{65535, 65535}));
    dialog.WaveMute->click();
    EXPECT_EQ(At("Playback", "Wave", "Wave Mute"), (std::vector<std::int32_t>{1, 1}));
    dialog.chkline->click();
    // The recording sources exclude each other: choosing the line input leaves the microphone's
    // switch at 0.
    EXPECT_EQ(At("Capture", "Line", "Line Select")[0], 1);
    EXPECT_EQ(At("Capture", "Mic", "Mic Select")[0], 0);
    EXPECT_EQ(controls.mixerControls()[kLineSelect].value, 1.0f);
    dialog.chkNoMon->click();
    EXPECT_EQ(At("Capture", "Capture", "Capture Mute"), (std::vector<std::int32_t>{1, 0}));  // channel 0 only

    // Sync shows what changed elsewhere.
    Set("Playback", "Line", "Line Volume", {13107, 13107});
    // 13107 is exactly a fifth of 65535, so the slider must land on -20. It got no signal from the
    // write itself, only from this click.
    dialog.Command1->click();
    EXPECT_EQ(dialog.LineOut->value(), -20);
    dialog.close();
}

TEST(MixerPathDialog, BoostSendsMinusOneToChannelZeroOnly) {
    MixerLayout layout = MemoryMixerDevice::CodecLayout();
    // These indexes reach "Mic Boost" by its place in the built-in layout, so reordering that
    // layout breaks the test. With a single channel the read could not show that the second one is
    // left alone.
    layout[1].lines[0].controls[2].channels = 2;  // a stereo boost switch shows the channel
    auto device = std::make_shared<MemoryMixerDevice>("Card", layout);
    MemoryMixer input({device});
    MemoryMixer output({device});
    input.SelectDevice(0);
    output.SelectDevice(0);
    SoundControls controls(input, output, 5);
    EndpointLevels library;
    settings::MemorySettingsStore store;
    frmSound dialog({controls, library, store, [] { return std::string(); }, [] { return std::string(); }});
    dialog.chk20Db->click();
    EXPECT_EQ(device->Read(device->Find("Capture", "Mic", "Mic Boost")), (std::vector<std::int32_t>{1, 0}));
    EXPECT_EQ(controls.mixerControls()[kBoost].value, 1.0f);
    dialog.close();
}

class MixerPathWithoutWave : public MixerPath {
  protected:
    // The default constructor is what the test framework calls; it passes the reduced layout down
    // to the base fixture.
    MixerPathWithoutWave() : MixerPath(CodecWithout("Wave")) {}
};

TEST_F(MixerPathWithoutWave, ItsControlsAreDisabledAndShowZero) {
    frmSound dialog(Parts());
    EXPECT_FALSE(dialog.WaveOut->isEnabled());
    EXPECT_FALSE(dialog.WaveMute->isEnabled());
    // A missing level shows as 0, the silent end of the slider, while the controls that were found
    // keep working.
    EXPECT_EQ(dialog.WaveOut->value(), 0);
    EXPECT_TRUE(dialog.MasterOut->isEnabled());
    dialog.close();
}

TEST(MixerPathDialog, WithoutMixerDevicesEveryControlIsDisabled) {
    MemoryMixer input({});
    MemoryMixer output({});
    SoundControls controls(input, output, 5);
    EndpointLevels library;
    settings::MemorySettingsStore store;
    frmSound dialog({controls, library, store, [] { return std::string(); }, [] { return std::string(); }});
    // The list type is spelled out because sliders, buttons and boxes share only their widget
    // base, which the compiler would not deduce.
    for (QWidget* w :
         std::initializer_list<QWidget*>{dialog.MasterOut, dialog.WaveOut, dialog.LineOut, dialog.playMic,
                                         dialog.MasterMute, dialog.LinePlayMute, dialog.MicIn, dialog.LineIn,
                                         dialog.chkmic, dialog.chkline, dialog.chk20Db, dialog.chkNoMon}) {
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    }
    // Disabling a slider blocks the user but not setValue, so the change still reaches the
    // dialog's handler with no control behind it.
    dialog.MasterOut->setValue(-30);  // nothing to set, nothing breaks
    EXPECT_EQ(dialog.lblPlay->text(), "");
    dialog.close();
}

}  // namespace
}  // namespace qm::levels::test
