/*
 * Checks what happens when sound device creation fails: the text report, the window text that
 * points to it, and the form with its four buttons. The log tests call WriteErrorLog with a
 * number, a description and a device selection, then read the file back and look at what the
 * recording window was given. The form tests build frmError on a memory settings store and click
 * its buttons, with callbacks that only count. Temporary folders stand in for the desktop, and one
 * test redirects HOME for the whole process while it runs. The diagnostics tests go from the
 * stored command, or its default, to the program started and the wait for its report.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <sstream>

#include "../audio/TestDoubles.h"
#include "audio/LoopbackSoundSystem.h"
#include "common/DeviceGuid.h"
#include "errorlog/ErrorLog.h"
#include "errorlog/ErrorReport.h"
#include "errorlog/frmError.h"

namespace qm::errorlog {
namespace {

using qm::settings::MemorySettingsStore;
using qm::test::RecordingMessages;
using qm::testing::RecordedFatalWindow;

// Binary mode keeps the \r\n pairs and lone \r bytes that the tests compare. A file that cannot be
// opened gives an empty string, so a missing log shows up as a failed text comparison.
std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Members are built in declaration order, and the later ones take the earlier ones: the sound
// system needs the hub, and the log needs the settings, the system, the window and the folder.
// Keep log below them when adding members. Each test gets a fresh folder, so no report from
// another test is in the file.
class ErrorLogTest : public ::testing::Test {
  protected:
    QTemporaryDir desktop;
    MemorySettingsStore settings;
    audio::NotificationHub hub;
    audio::LoopbackSoundSystem system{hub, audio::LoopbackClock::kVirtual};
    RecordedFatalWindow window;
    ErrorLog log{settings, system, window, desktop.path().toStdString()};
    // The two loopback devices chosen here are the ones the report must mark as selected, and the
    // 6 comes back in its OsVersion line.
    ErrorSelection selection{DeviceGuid(kLoopbackOutputName), DeviceGuid(kLoopbackInputName), 6};
};

TEST_F(ErrorLogTest, ReportHoldsEveryFieldInOrder) {
    // The \r inside the message must reach the file as it is, inside the quotes, while the
    // report's own lines end in \r\n. The number is printed twice from the same 32 bits: 88780078
    // in hex is -2005401480 as a signed decimal.
    log.WriteErrorLog("Error Creating Input Capture Device\ror sound card is in use.", audio::DSERR_NODRIVER,
                      "No capture device", selection);
    const std::string text = ReadAll(log.LogPath());
    const std::string in = DeviceGuid(kLoopbackInputName);
    const std::string out = DeviceGuid(kLoopbackOutputName);
    const std::string expectedStart =
        "\r\n"
        "\"+++++++++++++++++++++++++++++++++ START ++++++++++++++++++++++++++++++++++++++\"\r\n"
        "\"Error Creating Input Capture Device\ror sound card is in use.\"\r\n"
        "\"Three Mixers = False\"\r\n"
        "\"Error Description: No capture device\"\r\n"
        "\"Error Number (Hex/Decimal/Description) : 88780078/-2005401480/\",\"DSERR_NODRIVER\"\r\n"
        "\"Output Guid: " +
        out +
        "\"\r\n"
        "\" Input Guid: " +
        in +
        "\"\r\n"
        "\"  OsVersion: 6\"\r\n"
        "\"=================== input Devices =======================\"\r\n"
        "\"Default Input Device\"\r\n"
        "\"" +
        DeviceGuid(kDefaultInputName) +
        "\",\r\n"
        "\"Built-in Loopback Card Input\"\r\n"
        "\"" +
        in +
        "\",\"****** Selected *******\",\r\n"
        "\"==================== Output Devices ========================\"\r\n"
        "\"Default Output Device\"\r\n"
        "\"" +
        DeviceGuid(kDefaultOutputName) +
        "\",\r\n"
        "\"@DEFAULT_SINK@\"\r\n"
        "\r\n"
        "\"Built-in Loopback Card Output\"\r\n"
        "\"" +
        out +
        "\",\"****** Selected *******\",\r\n"
        "\"quillon-loopback-output\"\r\n"
        "\r\n"
        "\"Time: ";
    // The comparison stops right after "Time: " because the time changes from run to run. It is an
    // ASSERT because a match also proves the text is longer than the end marker, which the
    // subtraction below relies on.
    ASSERT_EQ(text.substr(0, expectedStart.size()), expectedStart);
    const std::string end =
        "\"\r\n\"+++++++++++++++++++++++++++++++++ END ++++++++++++++++++++++++++++++++++++++\"\r\n";
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
    ASSERT_EQ(window.shown.size(), 1u);
    // The window gets the same message with lone \r breaks, followed by the note about the file.
    EXPECT_EQ(
        window.shown[0],
        "Error Creating Input Capture Device\ror sound card is in use.\r\rA file named 'Tarvi Error.txt' has "
        "been created on your desktop\rIf you are unable to resolve this problem, contact Tarvi Software "
        "for instuctions to email this file");
}

TEST_F(ErrorLogTest, TwoFailuresAppendTwoCompleteReports) {
    // Stored after the log was built, so "Three Mixers = True" appears only if the setting is read
    // when the report is written.
    settings.SaveSetting("SoundCard", "ThreeMixers", "True");
    log.WriteErrorLog("first", audio::DSERR_ALLOCATED, "busy", selection);
    log.WriteErrorLog("second", 12345, "odd", selection);
    const std::string text = ReadAll(log.LogPath());
    const auto first = text.find(" START ");
    // Searching from first + 1 finds the next marker. If there were no START at all, first + 1
    // would wrap to 0, the second search would fail too, and the assertion below would catch both
    // cases.
    const auto second = text.find(" START ", first + 1);
    ASSERT_NE(second, std::string::npos);
    // The first report must be closed before the second opens, so the reports are appended whole.
    EXPECT_LT(text.find(" END "), second);
    // The second report follows the first's END line after an empty line.
    EXPECT_NE(text.find("END ++++++++++++++++++++++++++++++++++++++\"\r\n\r\n\"+++"), std::string::npos);
    EXPECT_NE(text.find("8878000A/-2005401590/\",\"DSERR_ALLOCATED\""), std::string::npos);
    // 12345 is 3039 in hex and matches no known error, so the report keeps both forms of the
    // number and gives the fallback name.
    EXPECT_NE(text.find("3039/12345/\",\"DSERR_UNKNOWN\""), std::string::npos);
    EXPECT_NE(text.find("\"Three Mixers = True\""), std::string::npos);
    EXPECT_EQ(window.shown.size(), 2u);
}

TEST_F(ErrorLogTest, UnreadableListsStillGiveAReport) {
    system.Card().Faults().captureListUnreadable = true;
    log.WriteErrorLog("kept", audio::DSERR_GENERIC, "", selection);
    const std::string text = ReadAll(log.LogPath());
    // The input heading is followed at once by the next heading row, so a failed list leaves an
    // empty section, without even the default device, and the report goes on.
    EXPECT_NE(text.find("input Devices =======================\"\r\n\"====="), std::string::npos);
    EXPECT_EQ(window.shown.size(), 1u);
}

// The window claims the file only when it is there: a missing folder is not made, and a log
// that cannot be written is named with the reason instead.
TEST_F(ErrorLogTest, WindowTellsTheTruthAboutTheLogFile) {
    const std::string base = desktop.path().toStdString();
    std::ofstream(base + "/plain-file") << "x";
    ASSERT_TRUE(QDir().mkpath(desktop.filePath("fifo-folder")));
    // The FIFO bears the log's own name. Opening a FIFO for writing normally blocks until a reader
    // comes, so this case passes only if the file type is noticed before such an open.
    const std::string fifo = base + "/fifo-folder/" + kErrorLogFileName;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    struct Case {
        std::string folder;
        bool written;
        std::string reason;
    };
    // Each reason is the system's text for that failure, except the FIFO's, which is the log's own
    // wording. "plain-file" is a file used as a folder, hence "Not a directory" and not the
    // missing path error.
    const Case cases[] = {
        {base, true, ""},
        {base + "/missing/Desktop", false, "No such file or directory"},
        {base + "/plain-file/Desktop", false, "Not a directory"},
        {base + "/fifo-folder", false, "it is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // A fresh window for each case keeps the count of shown texts at one.
        RecordedFatalWindow shown;
        ErrorLog placed(settings, system, shown, c.folder);
        placed.WriteErrorLog("Error Creating Output Sound Device", audio::DSERR_GENERIC, "", selection);
        ASSERT_EQ(shown.shown.size(), 1u);
        const std::string& text = shown.shown[0];
        if (c.written) {
            EXPECT_EQ(text, ErrorLog::SoundCardErrorMessage("Error Creating Output Sound Device"));
            EXPECT_NE(ReadAll(placed.LogPath()).find("START"), std::string::npos);
        } else {
            EXPECT_EQ(text.find("has been created"), std::string::npos) << text;
            EXPECT_NE(text.find("could not be written to '" + placed.LogPath() + "' (" + c.reason + ")"),
                      std::string::npos)
                << text;
            // Only these two folders must still be absent. The FIFO's folder was made by the test
            // itself and does exist.
            if (c.folder.ends_with("/Desktop")) {
                EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(c.folder))) << "no folder made";
            }
        }
    }
}

// A user without a desktop folder gets the log in the home folder, and the window says so.
TEST(ErrorLogFolder, HomeFolderWhenThereIsNoDesktop) {
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toUtf8());
    // Under the XDG convention a user's desktop location can be configured below this folder.
    // Pointing it into the temporary home keeps the machine's own configuration out of the result.
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    EXPECT_EQ(DesktopFolder(), home.path().toStdString() + "/");
    ASSERT_TRUE(QDir(home.path()).mkdir("Desktop"));
    EXPECT_EQ(DesktopFolder(), home.path().toStdString() + "/Desktop/");
    ASSERT_TRUE(QDir(home.path()).rmdir("Desktop"));
    {
        audio::NotificationHub hub;
        audio::LoopbackSoundSystem system(hub, audio::LoopbackClock::kVirtual);
        MemorySettingsStore settings;
        RecordedFatalWindow shown;
        // No folder is passed, so the log falls back to its default place. Desktop was removed
        // just before, which makes that the home folder.
        ErrorLog log(settings, system, shown);
        log.WriteErrorLog("Error Creating Output Sound Device", audio::DSERR_GENERIC, "", {});
        ASSERT_EQ(shown.shown.size(), 1u);
        EXPECT_NE(shown.shown[0].find("has been created in your home folder"), std::string::npos);
        EXPECT_TRUE(QFileInfo::exists(home.filePath(QString::fromStdString(std::string(kErrorLogFileName)))));
    }
    // Writing the report must not have brought the removed Desktop folder back.
    EXPECT_FALSE(QFileInfo::exists(home.filePath("Desktop")));
    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

// Small plain numbers such as 7 and 430 have names as well as the 8878xxxx codes, and the hex form
// has no leading zeros: 430 gives 1AE. Zero has no name of its own and gets the fallback.
TEST(ErrorNames, NumbersAndNames) {
    EXPECT_EQ(ErrorNumberHex(7), "7");
    EXPECT_EQ(ErrorName(7), "DSERR_OUTOFMEMORY");
    EXPECT_EQ(ErrorNumberHex(430), "1AE");
    EXPECT_EQ(ErrorName(430), "DSERR_NOINTERFACE");
    EXPECT_EQ(ErrorNumberHex(audio::DSERR_OBJECTNOTFOUND), "88781161");
    EXPECT_EQ(ErrorName(audio::DSERR_OBJECTNOTFOUND), "DSERR_OBJECTNOTFOUND");
    EXPECT_EQ(ErrorNumberHex(0), "0");
    EXPECT_EQ(ErrorName(0), "DSERR_UNKNOWN");
}

class FrmErrorTest : public ::testing::Test {
  protected:
    QTemporaryDir desktop;
    MemorySettingsStore settings;
    RecordingMessages messages;
    int selected = 0;
    int ended = 0;
    int help = 0;
    // The callbacks capture the fixture, so a form using them must not outlive the test body.
    FatalErrorActions Actions() {
        return {[this] { ++selected; }, [this] { ++ended; }, [this](int context) { help = context; }};
    }
};

TEST_F(FrmErrorTest, ShowsItsTextsAndRunsItsActions) {
    frmError form(ErrorLog::SoundCardErrorMessage("Error Creating Output Sound Device"), settings, messages,
                  Actions(), desktop.path().toStdString());
    EXPECT_EQ(form.windowTitle(), "Tarvi Quillon Meter");
    // The \r breaks of the message become \n in the label.
    EXPECT_TRUE(
        form.lblErrorMessage->text().startsWith("Error Creating Output Sound Device\n\nA file named"));
    EXPECT_EQ(form.cmdDirectX->text(), "Run DirectX Diag");
    EXPECT_EQ(form.cmdNewSoundCard->text(), "Select New Sound Devices");
    EXPECT_EQ(form.Command1->text(), "End Program");
    EXPECT_EQ(form.Command2->text(), "Help");
    form.show();
    form.grab().save(QString::fromStdString(::testing::TempDir()) + "frmError.png");
    QTest::mouseClick(form.Command2, Qt::LeftButton);
    EXPECT_EQ(help, 305);
    QTest::mouseClick(form.Command1, Qt::LeftButton);
    EXPECT_EQ(ended, 1);
    QTest::mouseClick(form.cmdNewSoundCard, Qt::LeftButton);
    EXPECT_EQ(selected, 1);
    // Read once, after all three clicks, so it does not tell which of them hid the form.
    EXPECT_FALSE(form.isVisible());
}

TEST_F(FrmErrorTest, MissingDiagnosticsToolNamesTheRealCommand) {
    settings.SaveSetting("Settings", "DiagnosticsCommand", "qm-no-such-diagnostics-tool --all");
    frmError form("x", settings, messages, Actions(), desktop.path().toStdString());
    QTest::mouseClick(form.cmdDirectX, Qt::LeftButton);
    ASSERT_EQ(messages.shown.size(), 1u);
    // Only the program name is shown, without its "--all" argument.
    EXPECT_EQ(messages.shown[0].text, "Unable to find 'qm-no-such-diagnostics-tool'");
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::kInformation);
    EXPECT_TRUE(form.cmdDirectX->isEnabled());
    EXPECT_EQ(form.cmdDirectX->text(), "Run DirectX Diag");
}

TEST_F(FrmErrorTest, DiagnosticsWaitEndsWhenTheReportAppears) {
    // A tool that takes a moment and then writes the report named by its last argument.
    QTemporaryDir tools;
    const QString tool = tools.path() + "/slow-report";
    {
        QFile script(tool);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nsleep 0.3\n: > \"$1\"\n");
    }
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    settings.SaveSetting("Settings", "DiagnosticsCommand", tool.toStdString());
    // The name contains spaces, so the script finds it whole in $1 only if the path is passed as a
    // single argument.
    const QString report = desktop.path() + "/Tarvi DirectX Test.txt";
    frmError form("x", settings, messages, Actions(), desktop.path().toStdString());
    form.SetDiagnosticsTimeout(20000);
    bool disabledWhileWaiting = false;
    // Queued before the click because the click returns only after the wait. The timer can fire
    // only if the wait runs the event loop, and it then sees the button disabled; otherwise the
    // flag stays false.
    QTimer::singleShot(0, [&] { disabledWhileWaiting = !form.cmdDirectX->isEnabled(); });
    QTest::mouseClick(form.cmdDirectX, Qt::LeftButton);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(disabledWhileWaiting);
    EXPECT_TRUE(QFile::exists(report));
    EXPECT_TRUE(form.cmdDirectX->isEnabled());
    EXPECT_EQ(form.cmdDirectX->text(), "Run DirectX Diag");
}

TEST(DiagnosticsCommandTest, DefaultIsThisProgramsSoundReport) {
    MemorySettingsStore settings;
    const DiagnosticsCommand command = ResolveDiagnosticsCommand(settings, "/d/Tarvi DirectX Test.txt");
    EXPECT_EQ(command.program, QCoreApplication::applicationFilePath());
    // With nothing stored, the program runs itself, and the path stays one list element despite
    // its spaces.
    EXPECT_EQ(command.arguments, QStringList({"--sound-report", "/d/Tarvi DirectX Test.txt"}));
}

}  // namespace
}  // namespace qm::errorlog
