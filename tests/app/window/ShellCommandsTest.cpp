// The about box, the system-information launcher, the web commands and the mixer commands.

#include <gtest/gtest.h>

#include <QTest>

#include <QLabel>
#include <QPushButton>

#include "TestSupport.h"
#include "app/program/SplashWindow.h"
#include "app/window/AboutBox.h"
#include "app/window/ShellCommands.h"
#include "settings/MemorySettingsStore.h"

namespace qm::app {
namespace {

using settings::MemorySettingsStore;
using test::RecordingMessages;

// QM_SCREENSHOT_DIR, when set, receives a picture of the window.
void SaveScreenshot(QWidget& window, const char* name) {
    // Does nothing when the variable is unset or empty.
    const QByteArray dir = qgetenv("QM_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        // The window was never shown, so it is given its layout's size before it is drawn.
        window.adjustSize();
        window.grab().save(QString("%1/%2.png").arg(QString::fromUtf8(dir), name));
    }
}

// Holds the store, the recorded messages and a starter that launches nothing. Tests read the
// outcome from started and messages.
class ShellCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override { test::App(); }
    MemorySettingsStore store;
    RecordingMessages messages;
    std::vector<QStringList> started;
    // Records the program followed by its arguments as one list and reports success, so "true
    // --verbose" becomes {"true", "--verbose"}.
    std::function<bool(const QString&, const QStringList&)> start = [this](const QString& p,
                                                                           const QStringList& a) {
        started.push_back(QStringList{p} + a);
        return true;
    };
};

TEST_F(ShellCommandsTest, AboutBoxShowsTheBuildsVersionAndItsButtonStartsSystemInfo) {
    frmAbout about(store, messages, nullptr, start);
    // The version shown is the one the build was made as, which --version prints too.
    EXPECT_EQ(about.findChild<QLabel*>("lblVersion")->text(), "Version " QM_PROJECT_VERSION);
    // Saved after the box was built: the command is read when the button is pressed, not when the
    // box is created.
    store.SaveSetting("Settings", "System Info Command", "true --verbose");
    QTest::mouseClick(about.findChild<QPushButton*>("cmdSysInfo"), Qt::LeftButton);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], (QStringList{"true", "--verbose"}));
    SaveScreenshot(about, "about");
}

TEST_F(ShellCommandsTest, SystemInfoStartsTheConfiguredToolOrSaysThereIsNone) {
    frmAbout about(store, messages, nullptr, start);
    store.SaveSetting("Settings", "System Info Command", "no-such-tool-anywhere --all");
    about.StartSysInfo();
    // The starter would have reported success, so an empty list shows that a missing tool is
    // noticed before anything is started.
    EXPECT_TRUE(started.empty());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "System Information Is Unavailable At This Time");

    // The same box works again once the setting names a tool that exists; the earlier failure is
    // not remembered.
    store.SaveSetting("Settings", "System Info Command", "true --verbose");
    about.StartSysInfo();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], (QStringList{"true", "--verbose"}));
}

TEST_F(ShellCommandsTest, ShellOpenReportsAFailingShellAndAMissingAddress) {
    std::vector<QString> opened;
    auto fails = [](const QString&) { return false; };
    ShellOpen(messages, fails, "https://example.invalid/", "home page");
    ASSERT_EQ(messages.shown.size(), 1u);
    // rfind with start position 0 returns 0 only when the text begins with this prefix, so
    // whatever follows it is left open.
    EXPECT_EQ(messages.shown[0].text.rfind("Unable to execute command Error: ", 0), 0u);

    // This opener would succeed, so the second message can only come from a check made before it
    // is called. The message names the page by the label passed in.
    ShellOpen(
        messages,
        [&](const QString& u) {
            opened.push_back(u);
            return true;
        },
        "", "contact page");
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_NE(messages.shown[1].text.find("contact page"), std::string::npos);
    EXPECT_TRUE(opened.empty());
}

TEST_F(ShellCommandsTest, UpdateCheckSendsTheVersion) {
    // The version is appended as a query. Without an address the result stays empty instead of
    // becoming a bare query.
    EXPECT_EQ(VersionCheckAddress("https://tarvi.example/check"),
              "https://tarvi.example/check?Version=2.3.1");
    EXPECT_EQ(VersionCheckAddress(QString()), QString());
}

TEST_F(ShellCommandsTest, MixerCommandsPerSystemAndSetting) {
    // The arguments after the store are the system, true for output or false for input, and the
    // card number. System 6 gets a graphical mixer, while system 5 gets a terminal mixer told
    // which card and direction to show.
    EXPECT_EQ(MixerCommandFor(store, 6, true, 1).program, "pavucontrol");
    const MixerCommand old = MixerCommandFor(store, 5, true, 1);
    EXPECT_EQ(old.program, "x-terminal-emulator");
    EXPECT_EQ(old.args, (QStringList{"-e", "alsamixer", "-c", "1", "-V", "playback"}));
    EXPECT_EQ(MixerCommandFor(store, 5, false, 2).args,
              (QStringList{"-e", "alsamixer", "-c", "2", "-V", "capture"}));
    // A configured command is split into its words, never handed to a shell.
    store.SaveSetting("Settings", "Input Mixer Command", "my-mixer --card=%1 \"a b\"; rm -rf x");
    const MixerCommand own = MixerCommandFor(store, 6, false, 3);
    EXPECT_EQ(own.program, "my-mixer");
    // The configured command wins over the system's default. %1 becomes the card number 3. The
    // quotes keep "a b" together and the semicolon touching them stays in that word, so it
    // separates nothing and rm is a plain argument.
    EXPECT_EQ(own.args, (QStringList{"--card=3", "a b;", "rm", "-rf", "x"}));
}

TEST_F(ShellCommandsTest, SplashShowsVersionAndBuild) {
    frmSplash splash;
    // Version and build date share one label, so the whole caption is compared.
    EXPECT_EQ(splash.findChild<QLabel*>("lblVersion")->text(), "Version 2.3.1  Build Date: June 6. 2012");
    SaveScreenshot(splash, "splash");
}

}  // namespace
}  // namespace qm::app
