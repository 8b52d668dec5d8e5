/*
 * Drives the device selection dialog against a simulated sound card and checks what it leaves
 * behind: stored settings, messages, the state of the streams and the calls made on its host. A
 * DialogRig joins the stream rig with a host that records calls, and Open builds a dialog on both.
 * The stream state and stored settings are prepared before Open, because the dialog reads them
 * while it is built. Capture is judged by moving the card's clock on by one block and counting the
 * notifications that arrive.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "StreamsRig.h"
#include "audio/frmDevices.h"
#include "common/DeviceGuid.h"

namespace qm::testing {
namespace {

using namespace qm::audio;

// Plays the part of the main window. The dialog's questions are answered from plain fields that a
// test may set beforehand, and its requests are counted, so a test can tell one press from none or
// two.
class DialogHost : public DeviceDialogHost {
  public:
    explicit DialogHost(StreamsRig& rig) : rig_(rig) {}
    // The rate goes into the shared rig, not into a field here, so a test can compare it with the
    // rate the rebuilt streams run at.
    void SetSampleRate(std::int32_t sampleRate) override { rig_.sampleRate = sampleRate; }
    bool generatorRunning() override { return running; }
    std::string Command1Caption() override { return command1; }
    void PressCommand1() override { ++command1Pressed; }
    std::string cmdStartMemoryCaption() override { return memory; }
    void PressCmdStartMemory() override { ++memoryPressed; }
    void SetUpSoundControls() override { ++soundControls; }
    void DoEvents() override { QCoreApplication::processEvents(); }
    void ShowHelp(int context) override { help = context; }
    void UnloadMainWindow() override { ++unloaded; }

    bool running = false;
    std::string command1 = "Start";
    std::string memory = "Start Memory";
    int command1Pressed = 0;
    int memoryPressed = 0;
    int soundControls = 0;
    int help = 0;
    int unloaded = 0;

  private:
    StreamsRig& rig_;
};

// The host keeps a reference to the stream rig, so rig is declared before host and outlives it.
// Tests declare the dialog after this object, which destroys the dialog first.
struct DialogRig {
    explicit DialogRig(std::int32_t os = 5) : rig(os, 44100, ProgramFolder() + "fakelib"), host(rig) {}
    std::unique_ptr<frmDevices> Open() {
        return std::make_unique<frmDevices>(*rig.streams, rig.settings, rig.messages, host,
                                            rig.desktop.path().toStdString());
    }
    // Notifications delivered by one block of the card's clock.
    int BlockNotifications() {
        // 2048 frames carry capture across the end of one chunk, so the result is 1 while capture
        // runs and 0 while it is stopped.
        rig.system.Card().Advance(2048);
        return rig.hub.DispatchPending();
    }
    StreamsRig rig;
    DialogHost host;
};

TEST(DeviceDialog, LoadsListsWithoutTheDefaultEntryAndStopsTheAudio) {
    DialogRig d;
    ASSERT_TRUE(d.rig.StartUp());
    auto dialog = d.Open();
    ASSERT_TRUE(dialog->loaded());
    EXPECT_EQ(dialog->windowTitle(), "Select Sound Devices");
    ASSERT_EQ(dialog->cmbOutputMixer->count(), 1);
    EXPECT_EQ(dialog->cmbOutputMixer->itemText(0), "Built-in Loopback Card Output");
    ASSERT_EQ(dialog->cmbInputMixer->count(), 1);
    EXPECT_EQ(dialog->cmbInputMixer->currentIndex(), 0);
    EXPECT_EQ(dialog->cmbOutputMixer->currentIndex(), 0);
    EXPECT_EQ(dialog->cmbOutputMixer->toolTip(), " Sound device to use for output");
    EXPECT_EQ(dialog->cmbInputMixer->toolTip(), " Sound device to use for input (microphone input Vista) ");
    QStringList rates;
    for (int i = 0; i < dialog->cmbSampleRate->count(); ++i) {
        rates << dialog->cmbSampleRate->itemText(i);
    }
    // The order is part of the stored format: the SampleRate setting holds the position in this
    // list, not the rate. Position 0 is 48000, 1 is 44100 and 3 is 22050, so inserting a rate in
    // the middle would change the meaning of settings already saved.
    EXPECT_EQ(rates, QStringList({"48000", "44100", "32000", "22050", "16000", "8000", "4000", "88200",
                                  "96000", "176400", "192000"}));
    EXPECT_EQ(dialog->cmbSampleRate->currentText(), "44100");  // default index "1"
    QStringList formats;
    for (int i = 0; i < dialog->cmbSampleFormat->count(); ++i) {
        formats << dialog->cmbSampleFormat->itemText(i);
    }
    EXPECT_EQ(formats, QStringList({"16-bit", "24-bit", "32-bit float"}));
    EXPECT_TRUE(dialog->lblVistaNote->isHidden());
    EXPECT_TRUE(dialog->cmdCancel->isEnabled());
    EXPECT_EQ(d.BlockNotifications(), 0) << "capture stopped while the dialog is open";
}

// Without a stored rate the dialog shows the rate a first start runs at on each system
// version, so that OK keeps it.
TEST(DeviceDialog, WithoutAStoredRateShowsTheRateTheProgramStartedAt) {
    // Nothing is saved under SampleRate here, so the choice depends on the system version alone:
    // position 1 for version 5 and position 2 for version 6.
    for (const auto& [os, rate] : {std::pair{5, "44100"}, std::pair{6, "32000"}}) {
        DialogRig d(os);
        auto dialog = d.Open();
        ASSERT_TRUE(dialog->loaded());
        EXPECT_EQ(dialog->cmbSampleRate->currentText(), rate) << "system version " << os;
    }
}

TEST(DeviceDialog, NoteOnNewerSystemsAndNoCancelBeforeTheNotificationsWereArmed) {
    DialogRig d(6);
    // Saved before Open, since the dialog picks its rate while it is built. Position 0 means 48000
    // and takes precedence over the 32000 that version 6 shows without a setting.
    d.rig.settings.SaveSetting("SoundCard", "SampleRate", "0");
    auto dialog = d.Open();
    // A child widget counts as visible in Qt only once its window is shown; the isHidden check in
    // the first test works without that.
    dialog->show();
    EXPECT_TRUE(dialog->lblVistaNote->isVisible());
    EXPECT_FALSE(dialog->cmdCancel->isEnabled());
    EXPECT_EQ(dialog->cmbSampleRate->currentText(), "48000");
    // The picture is a by-product for looking at; no expectation depends on it.
    dialog->grab().save(QString::fromStdString(::testing::TempDir()) + "frmDevices.png");
    QTest::mouseClick(dialog->cmdHelp, Qt::LeftButton);
    EXPECT_EQ(d.host.help, kDeviceDialogHelpContext);
}

TEST(DeviceDialog, OkRefusesAMissingChoice) {
    DialogRig d;
    ASSERT_TRUE(d.rig.StartUp());
    auto dialog = d.Open();
    dialog->show();
    // Index -1 clears the selection of a combo box, which is the missing choice that OK has to
    // refuse.
    dialog->cmbOutputMixer->setCurrentIndex(-1);
    QTest::mouseClick(dialog->cmdOkay, Qt::LeftButton);
    ASSERT_EQ(d.rig.messages.shown.size(), 1u);
    EXPECT_EQ(d.rig.messages.shown[0].text, "Please select valid Playback/Output device");
    EXPECT_EQ(d.rig.messages.shown[0].icon, MessageIcon::kCritical);
    // The fallback "none" comes back, so the refusal happened before the output device was stored.
    EXPECT_EQ(d.rig.settings.GetSetting("SoundCard", "Output", "none"), "none");
    // With the output valid again, the second click gets past the first check and reaches the one
    // for the input.
    dialog->cmbOutputMixer->setCurrentIndex(0);
    dialog->cmbInputMixer->setCurrentIndex(-1);
    QTest::mouseClick(dialog->cmdOkay, Qt::LeftButton);
    ASSERT_EQ(d.rig.messages.shown.size(), 2u);
    EXPECT_EQ(d.rig.messages.shown[1].text, "Please select valid Record/Input device");
    EXPECT_EQ(d.rig.settings.GetSetting("SoundCard", "Input", "none"), "none");
    EXPECT_TRUE(dialog->isVisible());
}

TEST(DeviceDialog, OkStoresTheChoiceStopsTheSignalAndRebuildsTheStreams) {
    DialogRig d;
    ASSERT_TRUE(d.rig.StartUp());
    // Taken before the rebuild, so the comparison at the end can show that new events replaced
    // these.
    const auto oldHandles = d.rig.streams->eventHandles();
    // A running generator whose button reads "Stop" makes OK press that button once. The memory
    // button still reads "Start Memory" and must stay untouched.
    d.host.running = true;
    d.host.command1 = "Stop";
    auto dialog = d.Open();
    dialog->show();
    dialog->cmbSampleRate->setCurrentIndex(3);
    EXPECT_EQ(dialog->cmbSampleFormat->currentText(), "16-bit") << "absent: 16";
    // The two settings are stored differently: the format as its number of bits, so position 1 is
    // saved as "24", but the rate as its position, so 22050 is saved as "3".
    dialog->cmbSampleFormat->setCurrentIndex(1);
    QTest::mouseClick(dialog->cmdOkay, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(d.rig.settings.GetSetting("SoundCard", "Output", ""), DeviceGuid(kLoopbackOutputName));
    EXPECT_EQ(d.rig.settings.GetSetting("SoundCard", "Input", ""), DeviceGuid(kLoopbackInputName));
    EXPECT_EQ(d.rig.settings.GetSetting("SoundCard", "SampleRate", ""), "3");
    EXPECT_EQ(d.rig.sampleRate, 22050);
    EXPECT_EQ(d.rig.streams->captureDesc().format.samplesPerSec, 22050);
    EXPECT_EQ(d.rig.settings.GetSetting("SoundCard", "SampleFormat", ""), "24");
    EXPECT_EQ(d.rig.streams->sampleFormat(), SampleFormat::kInt24);
    EXPECT_EQ(d.rig.streams->captureDesc().format.validBitsPerSample, 24);
    EXPECT_EQ(d.host.command1Pressed, 1);
    EXPECT_EQ(d.host.memoryPressed, 0);
    EXPECT_EQ(d.host.soundControls, 1);
    EXPECT_NE(d.rig.streams->eventHandles()[0], oldHandles[0]);
    EXPECT_EQ(d.BlockNotifications(), 1) << "capture runs again";
}

TEST(DeviceDialog, ClosingAfterAGoodStartRestartsCaptureAndDeletesTheDesktopFiles) {
    DialogRig d;
    ASSERT_TRUE(d.rig.StartUp());
    const QString folder = d.rig.desktop.path() + "/";
    // The files are created first, so that their absence after the close proves a deletion.
    for (const char* name : {"Tarvi Error.txt", "Tarvi DirectX Test.txt"}) {
        QFile file(folder + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Sets the label to "Stopped", so the device name found there later must come from the restart
    // on closing.
    d.rig.streams->ShowStopped();
    EXPECT_EQ(d.rig.host.lblInput, "Stopped");
    auto dialog = d.Open();
    dialog->show();
    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(QFile::exists(folder + "Tarvi Error.txt"));
    EXPECT_FALSE(QFile::exists(folder + "Tarvi DirectX Test.txt"));
    EXPECT_EQ(d.rig.host.lblInput, "Built-in Loopback Card Input");
    EXPECT_EQ(d.rig.host.lblSampleRate, "44100");
    EXPECT_TRUE(d.rig.host.handler.FirstPass());
    EXPECT_EQ(d.BlockNotifications(), 1);
}

TEST(DeviceDialog, ClosingWithoutArmedNotificationsAsksFirst) {
    DialogRig d;
    // The play buffer cannot be created, so CreateDevices fails and the notifications stay
    // unarmed, the state in which closing has to ask.
    d.rig.system.Card().Faults().playBufferError = DSERR_ALLOCATED;
    EXPECT_FALSE(d.rig.streams->CreateDevices());
    auto dialog = d.Open();
    dialog->show();
    d.rig.messages.answer = MessageAnswer::kOk;
    dialog->close();
    EXPECT_TRUE(dialog->isVisible()) << "OK keeps the dialog open";
    ASSERT_FALSE(d.rig.messages.shown.empty());
    // Reads the last message, so reports shown earlier by the failed start do not disturb the
    // check.
    EXPECT_EQ(
        d.rig.messages.shown.back().text,
        "Sound devices not initalized properly\rSelect 'Okay' to select new sound devices or 'Cancel' to end "
        "program");
    EXPECT_EQ(d.rig.messages.shown.back().buttons, MessageButtons::kOkCancel);
    EXPECT_EQ(d.host.unloaded, 0);
    d.rig.messages.answer = MessageAnswer::kCancel;
    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(d.host.unloaded, 1);
}

TEST(DeviceDialog, OkAfterAFailedStartRecoversWhenTheDeviceIsFree) {
    DialogRig d;
    d.rig.system.Card().Faults().playBufferError = DSERR_ALLOCATED;
    EXPECT_FALSE(d.rig.streams->CreateDevices());
    auto dialog = d.Open();
    dialog->show();
    QTest::mouseClick(dialog->cmdOkay, Qt::LeftButton);
    EXPECT_TRUE(dialog->isVisible()) << "a failed restart keeps the dialog open";
    // One report comes from the failed CreateDevices and one from the first OK.
    EXPECT_EQ(d.rig.Reports(), 2);
    // Zero lifts the fault, and the second click then succeeds on the same dialog without
    // reopening it.
    d.rig.system.Card().Faults().playBufferError = 0;
    QTest::mouseClick(dialog->cmdOkay, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(d.rig.streams->eventsArmed());
}

TEST(DeviceDialog, NoUsableListsEndTheProgram) {
    DialogRig d;
    // The card now offers nothing but default entries, which the dialog leaves out, so its lists
    // end up empty.
    d.rig.system.Card().Faults().onlyDefaultEntries = true;
    auto dialog = d.Open();
    EXPECT_FALSE(dialog->loaded());
    // Run has to return by itself here, as no user is there to close the dialog. The single
    // message and single unload checked below cover construction and Run together.
    EXPECT_EQ(dialog->Run(), QDialog::Rejected);
    ASSERT_EQ(d.rig.messages.shown.size(), 1u);
    EXPECT_EQ(d.rig.messages.shown[0].text,
              "No Sound Card found and/or DirectX is currupt.\r\rProgram will terminate.");
    EXPECT_EQ(d.host.unloaded, 1);
}

}  // namespace
}  // namespace qm::testing
