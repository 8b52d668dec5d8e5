// The faces stopped by signals at several moments: each leaves its files as they were or
// complete, and the window ends through its shutdown.

#include "FaceFaults.h"

namespace qm::app {
namespace {

TEST_F(FaceFaultsTest, AnalyzeOfALongFileStoppedBySignals) {
    const std::string tone = Tone("long.wav", "300");
    std::vector<FaceCase> cases;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        for (int ms : {0, 10, 60, 200}) {
            cases.push_back(Signalled(sig, ms));
        }
    }
    RunCases(
        cases,
        [&tone](const std::string& target) {
            return std::vector<std::string>{"--analyze", tone, "--output", target};
        },
        "out.wav");
}

// A headless run with files to write at its end, stopped by a signal before it: the files are
// not there, and the exit code says so.
TEST_F(FaceFaultsTest, HeadlessRunWithFilesStoppedBySignal) {
    const std::string settings = Settings("settings.ini");
    for (const char* option : {"--print-pdf", "--spectrum-screenshot", "--screenshot"}) {
        SCOPED_TRACE(option);
        const std::string target = work_ + (std::string(option) == "--print-pdf" ? "/file.pdf" : "/file.png");
        RunOptions options = Options();
        options.signal = SIGTERM;
        options.signalWhenStdoutHas = "{\"block\"";
        const RunResult run =
            test::RunProgram(kProgram, {"--headless", "30", "--settings", settings, option, target}, options);
        EXPECT_TRUE(run.signalSent);
        EXPECT_EQ(run.termSignal, 0) << Describe(run);
        EXPECT_EQ(run.exitCode, 1) << Describe(run);
        EXPECT_NE(run.err.find("stopped before its end"), std::string::npos) << Describe(run);
        EXPECT_FALSE(ReadFile(target)) << "no file";
        EXPECT_TRUE(FaultFolder::NamesIn(work_).empty());
    }
}

// A headless run that is to keep its last readings, stopped by a signal before its end: it
// stores nothing, and the exit code says so.
TEST_F(FaceFaultsTest, HeadlessRunWithStoreStoppedBySignal) {
    const std::string settings = Settings("settings.ini");
    RunOptions options = Options();
    options.signal = SIGTERM;
    options.signalWhenStdoutHas = "{\"block\"";
    const RunResult run = test::RunProgram(kProgram,
                                           {"--headless", "30", "--settings", settings, "--store",
                                            "--library", "sqlite:" + work_ + "/kept.sqlite"},
                                           options);
    EXPECT_TRUE(run.signalSent);
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    EXPECT_NE(run.err.find("its readings are not stored"), std::string::npos) << Describe(run);
    EXPECT_EQ(run.err.find("stored as measurement"), std::string::npos) << Describe(run);
}

// SIGTERM, SIGINT and SIGHUP at several moments of a headless run: in its first milliseconds
// it may end before it has done anything; from the moment it holds its single-instance lock
// (the first thing its start-up does) it goes through its shutdown, which stores the window's
// place and gives the lock back.
TEST_F(FaceFaultsTest, HeadlessSignalsGoThroughTheShutdown) {
    struct SignalCase {
        int signal;
        int afterMs;
        bool whenLocked;            // sent once the lock file exists
        const char* whenOutputHas;  // sent once standard output shows this
    };
    const std::vector<SignalCase> cases = {
        {SIGTERM, 0, false, ""},
        {SIGTERM, 10, false, ""},
        {SIGTERM, 30, false, ""},
        {SIGTERM, 50, false, ""},
        {SIGTERM, 150, false, ""},
        {SIGINT, 40, false, ""},
        {SIGHUP, 40, false, ""},
        {SIGTERM, 0, true, ""},
        {SIGINT, 0, true, ""},
        {SIGHUP, 0, true, ""},
        {SIGTERM, 0, false, "{\"block\""},
        {SIGINT, 0, false, "{\"block\""},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.signal) + " after " + std::to_string(c.afterMs) + " ms" +
                     (c.whenLocked ? " once locked " : " ") + c.whenOutputHas);
        const std::string settings = Settings("signal.ini");
        const std::string lock =
            SingleInstance::SettingsLockPath(settings, QString::fromStdString(folder_ / "runtime"))
                .toStdString();
        const std::optional<std::string> before = ReadFile(settings);
        RunOptions options = Options();
        options.signal = c.signal;
        options.signalAfterMs = c.afterMs;
        options.signalWhenStdoutHas = c.whenOutputHas;
        options.signalWhenFileExists = c.whenLocked ? lock : "";
        const RunResult run =
            test::RunProgram(kProgram, {"--headless", "30", "--settings", settings}, options);
        const bool started = c.whenLocked || *c.whenOutputHas != '\0';
        if (run.termSignal != 0 && !started) {
            EXPECT_EQ(run.termSignal, c.signal);
            EXPECT_TRUE(ReadFile(settings) == before) << "ended by the signal before anything was changed";
        } else {
            EXPECT_EQ(run.termSignal, 0) << "a started run goes through its shutdown";
            EXPECT_EQ(run.exitCode, 0) << Describe(run);
            EXPECT_NE(ReadFile(settings).value_or("").find("frmMain"), std::string::npos)
                << "the shutdown stored the place";
        }
        EXPECT_FALSE(ReadFile(lock)) << "the lock is given back";
        EXPECT_EQ(FaultFolder::NamesIn(folder_.path()),
                  (std::set<std::string>{"home", "runtime", "signal.ini", "work"}));
    }
}

// The window face ends on SIGTERM in every state: with a stored remote-control port that is
// no port (said on standard error, nothing listens, no message box holds the start-up),
// behind the modal fatal sound-card error window, and behind the message box of a second copy.
TEST_F(FaceFaultsTest, WindowEndsOnSigtermInEveryState) {
    struct WindowCase {
        const char* name;
        std::string settingsText;  // added to the built-in card's settings
        std::string input;         // the stored capture device
        std::string waitForError;  // SIGTERM once standard error shows this
        std::string waitForFile;   // or once this file exists
        bool secondCopy = false;   // a headless run holds the single-instance lock
    };
    const std::string ports = "[Settings]\nRemote Control=1\nRemote Control Port=";
    const std::vector<WindowCase> cases = {
        {"port 65536", ports + "65536\n", DeviceGuid(kLoopbackInputName),
         "the remote control is off: the stored port \"65536\" is not a port number from 1 to 65535", ""},
        {"port -1", ports + "-1\n", DeviceGuid(kLoopbackInputName), "the stored port \"-1\" is not a port",
         ""},
        {"port 0", ports + "0\n", DeviceGuid(kLoopbackInputName), "the stored port \"0\" is not a port", ""},
        {"port abc", ports + "abc\n", DeviceGuid(kLoopbackInputName), "the stored port \"abc\" is not a port",
         ""},
        {"fatal error window", "", DeviceGuid("no-such-capture-device"), "", home_ + "/Tarvi Error.txt"},
        {"second copy", "", DeviceGuid(kLoopbackInputName), "", "", true},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string settings = Settings("window.ini", c.input);
        WriteFile(settings, ReadFile(settings).value_or("") + c.settingsText);
        RunOptions options = Options();
        options.env.push_back("QT_QPA_PLATFORM=offscreen");
        options.timeoutMs = 30000;
        std::optional<test::Child> first;
        if (c.secondCopy) {
            // The same settings file: its lock is held.
            first = test::Spawn(kProgram, {"--headless", "60", "--settings", settings}, Options());
            ASSERT_TRUE(test::ReadOutput(*first, 60000, "{\"block\"")) << first->result.err;
        }
        test::Child window = test::Spawn(kProgram, {"--settings", settings}, options);
        const auto start = std::chrono::steady_clock::now();
        const auto waited = [&start] {
            return std::chrono::steady_clock::now() - start > std::chrono::seconds(30);
        };
        if (!c.waitForError.empty()) {
            while (window.result.err.find(c.waitForError) == std::string::npos && !waited()) {
                test::ReadOutput(window, 50);
            }
            EXPECT_NE(window.result.err.find(c.waitForError), std::string::npos) << window.result.err;
        } else if (!c.waitForFile.empty()) {
            while (::access(c.waitForFile.c_str(), F_OK) != 0 && !waited()) {
                test::ReadOutput(window, 50);
            }
        } else {
            test::ReadOutput(window, 3000);  // the message box of the second copy is up by then
        }
        test::ReadOutput(window, 500);
        ASSERT_EQ(::kill(window.pid, SIGTERM), 0);
        const RunResult ended = test::Collect(window, options);
        EXPECT_EQ(ended.termSignal, 0) << Describe(ended);
        EXPECT_EQ(ended.exitCode, 0) << Describe(ended);
        if (!c.waitForError.empty()) {
            // The offscreen platform's own notes aside, the program says it once.
            std::size_t said = 0;
            for (std::size_t at = ended.err.find("QuillonMeter: "); at != std::string::npos;
                 at = ended.err.find("QuillonMeter: ", at + 1)) {
                ++said;
            }
            EXPECT_EQ(said, 1u) << ended.err;
        }
        if (first) {
            ::kill(first->pid, SIGTERM);
            EXPECT_EQ(test::Collect(*first).exitCode, 0);
        }
        ::unlink((home_ + "/Tarvi Error.txt").c_str());
    }
}

}  // namespace
}  // namespace qm::app
