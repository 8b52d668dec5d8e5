// The headless runs attacked: their settings, screenshots and reports, a full standard output,
// a sweep with no signal coming back, the settings file written once and where the user named
// it, messages on one line, runs side by side and a second instance.

#include "FaceFaults.h"

namespace qm::app {
namespace {

TEST_F(FaceFaultsTest, HeadlessSettings) {
    std::vector<FaceCase> cases = PathCases("the settings file {target} {reason}", "");
    cases.pop_back();  // a folder that cannot be written: the run goes on, its settings unsaved
    RunCases(
        cases,
        [](const std::string& target) {
            return std::vector<std::string>{"--headless", "1", "--settings", target};
        },
        "settings.ini");
}

TEST_F(FaceFaultsTest, HeadlessScreenshot) {
    const std::string settings = Settings("settings.ini");
    std::vector<FaceCase> cases = PathCases("the screenshot {target} cannot be written: {reason}",
                                            "the screenshot {target} cannot be written: Permission denied");
    cases.push_back(Case("replaces the old file", Target::kOld, {}, 0, "", true));
    RunCases(
        cases,
        [&settings](const std::string& target) {
            return std::vector<std::string>{"--headless",   "1",   "--settings", settings,
                                            "--screenshot", target};
        },
        "shot.png");
}

// Runs of the headless face that end early or cannot run, and where their files go.
TEST_F(FaceFaultsTest, HeadlessRuns) {
    struct RunCase {
        const char* name;
        std::function<RunOptions(RunOptions)> options;
        std::vector<std::string> args;
        int exitCode;
        std::string has;     // on standard error
        std::string hasNot;  // not on standard error
    };
    const std::string settings = Settings("settings.ini");
    const std::string missingDevice = Settings("missing-device.ini", DeviceGuid("no-such-capture-device"));
    const std::string bom = folder_ / "bom.ini";
    WriteFile(bom, "\xEF\xBB\xBF" + *ReadFile(settings));
    const std::string unreadable = Settings("unreadable.ini");
    ::chmod(unreadable.c_str(), 0);
    const auto same = [](RunOptions o) { return o; };
    const std::vector<RunCase> cases = {
        {"missing stored device",
         same,
         {"--headless", "5", "--settings", missingDevice},
         1,
         "Fatal Sound Card Error",
         "Only one instance"},
        {"byte-order mark", same, {"--headless", "1", "--settings", bom}, 0, "", "cannot be written"},
        {"unreadable settings",
         [this](RunOptions o) {
             AsNobody(o);
             return o;
         },
         {"--headless", "1", "--settings", unreadable},
         0,
         "cannot be read",
         "damaged"},
        {"relative XDG_CONFIG_HOME",
         [](RunOptions o) {
             o.env[1] = "XDG_CONFIG_HOME=relative";
             return o;
         },
         {"--headless", "1"},
         0,
         "",
         ""},
        {"window face without a display",
         [](RunOptions o) {
             o.unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
             return o;
         },
         {"--settings", settings},
         2,
         "no display was found",
         ""},
        {"window face with an unreachable display",
         [](RunOptions o) {
             o.unset = {"WAYLAND_DISPLAY"};
             o.env.push_back("DISPLAY=:97");
             o.env.push_back("QT_QPA_PLATFORM=xcb");
             return o;
         },
         {"--settings", settings},
         2,
         "--headless",
         ""},
        {"window face, settings path is a folder",
         [](RunOptions o) {
             o.env.push_back("QT_QPA_PLATFORM=offscreen");
             return o;
         },
         {"--settings", work_},
         2,
         "is a folder, not a file",
         ""},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::set<std::string> names = FaultFolder::NamesIn(work_);
        const std::optional<std::string> unreadableBefore = [&] {
            ::chmod(unreadable.c_str(), 0600);
            auto bytes = ReadFile(unreadable);
            ::chmod(unreadable.c_str(), 0);
            return bytes;
        }();
        const RunOptions options = c.options(Options());
        if (options.user && !NobodyCanRunTheProgram()) {
            continue;
        }
        const RunResult run = test::RunProgram(kProgram, c.args, options);
        EXPECT_EQ(run.termSignal, 0) << Describe(run);
        EXPECT_EQ(run.exitCode, c.exitCode) << Describe(run);
        if (!c.has.empty()) {
            EXPECT_NE(run.err.find(c.has), std::string::npos) << Describe(run);
        }
        if (!c.hasNot.empty()) {
            EXPECT_EQ(run.err.find(c.hasNot), std::string::npos) << Describe(run);
        }
        EXPECT_EQ(FaultFolder::NamesIn(work_), names) << "nothing made in the working folder";
        ::chmod(unreadable.c_str(), 0600);
        EXPECT_EQ(ReadFile(unreadable), unreadableBefore);
        ::chmod(unreadable.c_str(), 0);
    }
    std::set<std::string> expected = {
        "bom.ini", "home", "missing-device.ini", "runtime", "settings.ini", "unreadable.ini", "work"};
    if (::geteuid() == 0) {
        expected.insert("runtime-nobody");
    }
    EXPECT_EQ(FaultFolder::NamesIn(folder_.path()), expected) << "no .damaged file, nothing renamed";
    // The fatal error's log is where its message says: without a desktop folder in the home
    // folder, and no desktop folder made for it.
    EXPECT_TRUE(ReadFile(home_ + "/Tarvi Error.txt"));
    EXPECT_FALSE(std::filesystem::exists(home_ + "/Desktop"));
    // The relative configuration folder was ignored: the settings went below the home.
    EXPECT_TRUE(ReadFile(home_ + "/.config/Tarvi Digital Quillon Meter.ini"));
}

// Results that cannot reach standard output (a full device) fail the run with a message.
TEST_F(FaceFaultsTest, StandardOutputOnAFullDevice) {
    const std::string settings = Settings("settings.ini");
    const std::vector<std::vector<std::string>> faces = {
        {"--version"},
        {"--check-path", "--settings", settings},
        {"--headless", "1", "--settings", settings},
        {"--generate", work_ + "/tone.wav", "--rate", "48000", "--seconds", "0.1", "--tone", "sine,1000"},
        {"--analyze", Tone("tone.wav", "1"), "--output", work_ + "/out.wav", "--spectrum",
         work_ + "/out.csv"},
    };
    for (const std::vector<std::string>& args : faces) {
        SCOPED_TRACE(args.front());
        RunOptions options = Options();
        options.stdoutPath = "/dev/full";
        const RunResult run = test::RunProgram(kProgram, args, options);
        EXPECT_EQ(run.termSignal, 0) << Describe(run);
        EXPECT_EQ(run.exitCode, 2) << Describe(run);
        EXPECT_NE(run.err.find("cannot be written to standard output"), std::string::npos) << Describe(run);
    }
    EXPECT_TRUE(FaultFolder::NamesIn(work_).empty()) << "no file from a face that failed";
}

// A sweep through a path that gives nothing measurable back (an overflowing gain, a clip at
// minus infinity) says so and fails, instead of printing "nan dBFS" points and a CSV of blanks.
TEST_F(FaceFaultsTest, SweepWithoutASignalComingBack) {
    const std::string settings = Settings("settings.ini");
    WriteFile(settings, *ReadFile(settings) + "LoopbackModel=\"1e308,-400,-400,-400,0,0,-1e308\"\n");
    const RunResult run = test::RunProgram(kProgram,
                                           {"--sweep-level", work_ + "/out.csv", "--from", "-18", "--to",
                                            "-15", "--step", "3", "--settings", settings},
                                           Options());
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    EXPECT_NE(run.err.find("no signal comes back from the input device"), std::string::npos) << Describe(run);
    EXPECT_EQ(run.err.find("nan"), std::string::npos) << Describe(run);
    EXPECT_TRUE(FaultFolder::NamesIn(work_).empty()) << "no CSV";
}

// The settings file is written once per change, not once per value: a first start writes its
// defaults, the spectrum window's state and its shutdown, one write each; a run that changes
// nothing does not write it at all. The window's stored place
// stays where it was, also when the spectrum window was open for a screenshot.
TEST_F(FaceFaultsTest, SettingsWrittenOncePerRunAndThePlaceKept) {
    const std::string settings = Settings("settings.ini");
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, folder_.path().c_str(), IN_CREATE | IN_MOVED_TO), 0);
    // The times the settings file was put in place since the last call.
    const auto writes = [watch] {
        int count = 0;
        alignas(inotify_event) char buffer[65536];
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0 && std::string(event->name) == "settings.ini") {
                    ++count;
                }
                at += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    };
    const auto place = [&settings] {
        const std::string text = ReadFile(settings).value_or("");
        const auto value = [&text](const std::string& key) {
            const std::size_t at = text.find(key + "=");
            return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
        };
        return value("frmMain%20Left") + " " + value("frmMain%20Top");
    };
    const std::vector<std::string> run = {
        "--headless", "0.5", "--settings", settings, "--spectrum-screenshot", work_ + "/spectrum.png"};
    ASSERT_EQ(test::RunProgram(kProgram, run, Options()).exitCode, 0);
    // A first start: its defaults, the spectrum window's state as it closes after its
    // picture, and the shutdown.
    EXPECT_LE(writes(), 3);
    const std::string first = place();
    EXPECT_NE(first.find("frmMain%20Left="), std::string::npos) << first;
    for (int n = 0; n < 3; ++n) {
        const RunResult again = test::RunProgram(kProgram, run, Options());
        EXPECT_EQ(again.exitCode, 0) << Describe(again);
        EXPECT_LE(writes(), 1) << "run " << n;
        EXPECT_EQ(place(), first) << "run " << n;
    }
    ::close(watch);
}

// --settings names a file as every other face does: a link is followed to its target (a
// damaged target is moved aside, the link stays); a path in a missing folder is refused.
TEST_F(FaceFaultsTest, SettingsPathsAsTheUserNamedThem) {
    const std::string target = Settings("target.ini");
    WriteFile(folder_ / "damaged.ini", std::string("\x7f"
                                                   "ELF not settings\0\1",
                                                   20));
    const std::string link = work_ + "/link.ini";
    const std::string damagedLink = work_ + "/damaged-link.ini";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(::symlink((folder_ / "damaged.ini").c_str(), damagedLink.c_str()), 0);
    RunResult run = test::RunProgram(kProgram, {"--headless", "0.5", "--settings", link}, Options());
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_NE(ReadFile(target).value_or("").find("frmMain"), std::string::npos) << "written through the link";

    run = test::RunProgram(kProgram, {"--headless", "0.5", "--settings", damagedLink}, Options());
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_TRUE(std::filesystem::is_symlink(damagedLink)) << "the link is kept";
    EXPECT_TRUE(ReadFile(folder_ / "damaged.ini.damaged")) << "its target moved aside";
    EXPECT_FALSE(ReadFile(damagedLink + ".damaged"));
    EXPECT_NE(ReadFile(folder_ / "damaged.ini").value_or("").find("frmMain"), std::string::npos);

    const std::string missing = work_ + "/missing/settings.ini";
    run = test::RunProgram(kProgram, {"--headless", "0.5", "--settings", missing}, Options());
    EXPECT_EQ(run.exitCode, 2) << Describe(run);
    EXPECT_NE(run.err.find("the settings file " + missing + " is in a folder that does not exist"),
              std::string::npos)
        << Describe(run);
    EXPECT_FALSE(std::filesystem::exists(work_ + "/missing")) << "no folder made";
}

// Messages stay one line with the program's prefix: a path or a plan's text with a line
// break, control characters or bytes that are not UTF-8 is shown escaped; an unknown stored
// device is one fatal-error line; an option error is one line with a pointer to --help, not
// the whole usage.
TEST_F(FaceFaultsTest, MessagesAreOneLine) {
    struct MessageCase {
        std::vector<std::string> args;
        int exitCode;
        std::string has;
    };
    const std::string missingDevice = Settings("missing-device.ini", DeviceGuid("no-such-capture-device"));
    const std::string badBytes = work_ + "/plan\xff\xfe.json";
    WriteFile(badBytes, "{\"name\": \"p\xff\", \"steps\": []}");
    const std::string controls = work_ + "/controls.json";
    WriteFile(controls, R"({"name": "p", "steps": [{"name": "a\u001b[2J\u0085\u009b", "measure": "x"}]})");
    const std::vector<MessageCase> cases = {
        {{"--run-plan", badBytes}, 2, "plan\\xff\\xfe.json cannot be run: the plan is not JSON"},
        {{"--run-plan", badBytes}, 2, "'\"p\\xff'"},
        {{"--run-plan", controls}, 2, "step 1 (\"a\\x1b[2J\\u0085\\u009b\")"},
        {{"--generate", work_ + "/x.wav", "--rate", "48000", "--seconds", "1", "--tone", "sine\x1b[2J,1000"},
         2,
         "--tone \"sine\\x1b[2J,1000\""},
        {{"--headless", "1e3"}, 2, "--headless needs the run's length in seconds"},
        {{"--bogus\x1b]0;title\x07"},
         2,
         "unknown argument \"--bogus\\x1b]0;title\\x07\"; see QuillonMeter --help"},
        {{"--analyze", work_ + "/a\nb\x1b[31m.wav"}, 2, work_ + "/a\\nb\\x1b[31m.wav: no such file"},
        {{"--generate", work_ + "/new\nline/x.wav", "--rate", "48000", "--seconds", "1", "--tone",
          "sine,1000"},
         2,
         "new\\nline/x.wav"},
        {{"--headless", "1", "--settings", work_ + "/tab\there/s.ini"}, 2, "tab\\there/s.ini"},
        {{"--headless", "5", "--settings", missingDevice}, 1, "Fatal Sound Card Error"},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.args.back());
        const RunResult run = test::RunProgram(kProgram, c.args, Options());
        EXPECT_EQ(run.exitCode, c.exitCode) << Describe(run);
        EXPECT_NE(run.err.find(c.has), std::string::npos) << c.has << "\n" << Describe(run);
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
        EXPECT_TRUE(run.err.starts_with("QuillonMeter: ")) << run.err;
    }
    // A refused option ends with the pointer to --help, on every face; a file that cannot be
    // used is no option error and does not.
    const std::vector<std::pair<std::vector<std::string>, bool>> hinted = {
        {{"--analyze", "x.wav", "--auto", "--auto"}, true},
        {{"--analyze", work_ + "/none.wav"}, false},
        {{"--generate", work_ + "/g.wav", "--rate", "48000", "--seconds", "1", "--tone", "sine,1000",
          "--dither", "--dither"},
         true},
        {{"--generate", work_, "--rate", "48000", "--seconds", "1", "--tone", "sine,1000"}, false},
        {{"--sweep-level", work_ + "/s.csv", "--step", "+3"}, true},
        {{"--sweep-level", work_}, false},
        {{"--run-plan", work_ + "/p.json", "--os-major", "5", "--os-major", "5"}, true},
        {{"--run-plan", work_ + "/none.json"}, false},
        {{"--headless", "+2"}, true},
        {{"--version", "x"}, true},
        {{"--sound-report"}, true},
        {{"--sound-report", work_ + "/r.txt", "--x"}, true},
        {{"--measure-plans", "x"}, true},
        {{"--measure", "loudness"}, true},
        {{"--library-list", "--kind", "x"}, true},
        {{"--library-export", "1"}, true},
        {{"--library-yield"}, true},
        // Faces that once said their forms in the refusal: the forms are --help's alone.
        {{"--analyze"}, true},
        {{"--generate"}, true},
        {{"--generate", work_ + "/g.wav", "--rate", "48000"}, true},
    };
    for (const auto& [args, hint] : hinted) {
        SCOPED_TRACE(args.front() + " " + args.back());
        const RunResult run = test::RunProgram(kProgram, args, Options());
        EXPECT_EQ(run.exitCode, 2) << Describe(run);
        EXPECT_EQ(run.err.ends_with("; see QuillonMeter --help\n"), hint) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
        EXPECT_EQ(run.err.find("[--"), std::string::npos) << "no forms: " << run.err;
        EXPECT_EQ(run.out, "");
    }
    // A file whose name holds a line break and an escape is written as named; the line that
    // says so is one line (0.1 s at 48000 Hz: exactly 4800 frames).
    const std::string named = work_ + "/a\nb\x1b[31m.wav";
    const RunResult made = test::RunProgram(
        kProgram, {"--generate", named, "--rate", "48000", "--seconds", "0.1", "--tone", "sine,1000"},
        Options());
    EXPECT_EQ(made.exitCode, 0) << Describe(made);
    EXPECT_EQ(made.out, work_ + "/a\\nb\\x1b[31m.wav: 4800 frames of 16-bit stereo at 48000 Hz\n");
    EXPECT_TRUE(ReadFile(named).has_value());
    ::unlink(named.c_str());
    // --help is what was asked for: on standard output, nothing on standard error.
    const RunResult help = test::RunProgram(kProgram, {"--help"}, Options());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.starts_with("Usage:\n")) << help.out;
    EXPECT_NE(help.out.find("Help pages: "), std::string::npos);
    EXPECT_EQ(help.err, "");
}

// Runs of one user on settings files of their own, on the built-in card (private to each
// run), go side by side, as two jobs of one CI runner do; each writes its own settings.
TEST_F(FaceFaultsTest, RunsOnSettingsOfTheirOwnOnTheBuiltInCardGoSideBySide) {
    const std::string first = Settings("first.ini");
    const std::string second = Settings("second.ini");
    test::Child running = test::Spawn(kProgram, {"--headless", "30", "--settings", first}, Options());
    ASSERT_TRUE(test::ReadOutput(running, 60000, "{\"block\"")) << running.result.err;
    const RunResult beside = test::RunProgram(kProgram,
                                              {"--sweep-level", work_ + "/levels.csv", "--from", "-30",
                                               "--to", "-20", "--step", "10", "--settings", second},
                                              Options());
    EXPECT_EQ(beside.exitCode, 0) << Describe(beside);
    EXPECT_EQ(beside.err.find("Another instance"), std::string::npos) << Describe(beside);
    EXPECT_TRUE(ReadFile(work_ + "/levels.csv"));
    EXPECT_NE(ReadFile(second).value_or("").find("frmMain"), std::string::npos) << "its own settings saved";
    ::kill(running.pid, SIGTERM);
    const RunResult ended = test::Collect(running);
    EXPECT_EQ(ended.exitCode, 0) << Describe(ended);
    EXPECT_NE(ReadFile(first).value_or("").find("frmMain"), std::string::npos);
}

TEST_F(FaceFaultsTest, SecondHeadlessInstanceFailsWithAReason) {
    const std::string settings = Settings("settings.ini");
    test::Child first = test::Spawn(kProgram, {"--headless", "30", "--settings", settings}, Options());
    ASSERT_TRUE(test::ReadOutput(first, 60000, "{\"block\"")) << first.result.err;
    const std::optional<std::string> before = ReadFile(settings);
    const RunResult second =
        test::RunProgram(kProgram, {"--headless", "30", "--settings", settings}, Options());
    EXPECT_EQ(second.exitCode, 1) << Describe(second);
    EXPECT_NE(second.err.find("Another instance of Tarvi Quillon Meter is running"), std::string::npos);
    EXPECT_EQ(ReadFile(settings), before);
    ::kill(first.pid, SIGTERM);
    const RunResult ended = test::Collect(first);
    EXPECT_EQ(ended.exitCode, 0) << Describe(ended);
}

}  // namespace
}  // namespace qm::app
