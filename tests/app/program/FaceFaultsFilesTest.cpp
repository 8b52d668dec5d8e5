// The faces' files attacked: outputs that are not regular files, links of another user, folders
// that cannot be written, full disks, files of the run on the settings file, and sound files
// that give no reading or come in other encodings.

#include "FaceFaults.h"

namespace qm::app {
namespace {

TEST_F(FaceFaultsTest, Generate) {
    std::vector<FaceCase> cases =
        PathCases("\"{target}\" {reason}", "\"{target}\": cannot be written: Permission denied");
    cases.push_back(FullDisk("full disk keeps the old file", Target::kOld, 256 * 1024));
    cases.push_back(FullDisk("full disk, new file", Target::kNew, 256 * 1024));
    // An hour of signal (at most 0.7 GB): the signals land at the start and while the file is
    // being written.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        for (int ms : {0, 30, 100}) {
            cases.push_back(Signalled(sig, ms));
            cases.back().extraArgs = {"--seconds", "3600"};
        }
    }
    cases.push_back(Case("replaces the old file", Target::kOld, {"--seconds", "0.1"}, 0, "", true));
    for (FaceCase& c : cases) {
        if (c.extraArgs.empty()) {
            c.extraArgs = {"--seconds", "10"};
        }
    }
    RunCases(
        cases,
        [](const std::string& target) {
            return std::vector<std::string>{"--generate", target, "--rate", "48000", "--tone", "sine,1000"};
        },
        "out.wav");
}

TEST_F(FaceFaultsTest, Analyze) {
    const std::string tone = Tone("tone.wav", "20");
    std::vector<FaceCase> cases =
        PathCases("{target}: cannot be written: {reason}", "{target}: cannot be written: Permission denied");
    cases.push_back(FullDisk("full disk keeps the old file", Target::kOld, 256 * 1024));
    cases.push_back(Case("replaces the old file", Target::kOld, {}, 0, "", true));
    for (const char* frequency : {"-1", "0", "0.5", "1e308", "1e400", "0x3e8", "1000x", " 1000", "24001",
                                  "nan", "", "1,000", "1e3", "+1000", ".5", "1000."}) {
        cases.push_back(Case("frequency", Target::kNew, {"--frequency", frequency}, 2, "--frequency"));
    }
    cases.push_back(Case("frequency twice", Target::kNew, {"--frequency", "1000", "--frequency", "1000"}, 2,
                         "--frequency is given twice"));
    cases.push_back(
        Case("output twice", Target::kNew, {"--output", "other.wav"}, 2, "--output is given twice"));
    // Flags too are given once: the same rule for every option.
    cases.push_back(Case("auto twice", Target::kNew, {"--auto", "--auto"}, 2, "--auto is given twice"));
    cases.push_back(Case("every block twice", Target::kNew, {"--every-block", "--every-block"}, 2,
                         "--every-block is given twice"));
    // The limits are accepted; the 1000 Hz tone gives no reading at either, which is said.
    cases.push_back(
        Case("highest frequency", Target::kNew, {"--frequency", "24000"}, 1, "no tone to lock onto"));
    cases.push_back(Case("lowest frequency", Target::kNew, {"--frequency", "1"}, 1, "no tone to lock onto"));
    RunCases(
        cases,
        [&tone](const std::string& target) {
            return std::vector<std::string>{"--analyze", tone, "--output", target};
        },
        "out.wav");
}

// Files that give no reading: cut short (the header counts more frames than there are),
// shorter than one reading, digital silence, malformed. Nothing is written; the message
// says what is missing.
TEST_F(FaceFaultsTest, AnalyzeOfFilesWithoutAReading) {
    const std::string flac = SoundFile("whole.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 240000);
    const std::string wav = SoundFile("whole.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 240000);
    const std::string rf64 = SoundFile("whole.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 240000);
    const std::string w64 = SoundFile("whole.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 240000);
    constexpr std::uint64_t kHuge = std::uint64_t{1} << 40;
    // A copy whose header's 64-bit size fields (at the offsets given) state other sizes: the
    // RF64 file's "ds64" chunk (the RIFF size, the data size, the frames), the W64 file's
    // RIFF size and its data chunk's size (header included).
    const auto Promising = [this](const std::string& path, const std::string& name,
                                  std::vector<std::pair<std::size_t, std::uint64_t>> fields) {
        std::string bytes = ReadFile(path).value_or("");
        for (const auto& [offset, value] : fields) {
            for (std::size_t k = 0; k < 8; ++k) {
                bytes[offset + k] = static_cast<char>(value >> (8 * k) & 0xFF);
            }
        }
        WriteFile(folder_ / name, bytes);
        return folder_ / name;
    };
    EXPECT_EQ(ReadFile(w64).value_or("").substr(80, 4), "data") << "the W64 data chunk's place";
    std::string ogg = ReadFile(SoundFile("whole.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 96000)).value_or("");
    ASSERT_GT(ogg.size(), 3000U);
    for (std::size_t i = 400; i < 3000; i += 3) {
        ogg[i] = static_cast<char>(ogg[i] ^ 0x5A);
    }
    WriteFile(folder_ / "malformed.ogg", ogg);
    struct NoReadingCase {
        const char* name;
        std::string file;
        int exitCode;
        std::string message;
    };
    const std::string cycle = "are fewer than the 36864 of the first reading (18 blocks of 2048)";
    const std::vector<NoReadingCase> cases = {
        {"FLAC cut to 1000 bytes", CutCopy(flac, "cut1000.flac", 1000), 2, "ends after 0 of 240000 frames"},
        {"FLAC cut to 30000 bytes", CutCopy(flac, "cut30000.flac", 30000), 2, " of 240000 frames"},
        {"WAV cut to 200000 bytes", CutCopy(wav, "cut.wav", 200000), 2, "ends after 49989 of 240000 frames"},
        {"RF64 cut to 200000 bytes", CutCopy(rf64, "cut.rf64", 200000), 2,
         "ends after 49974 of 240000 frames"},
        {"W64 cut to 200000 bytes", CutCopy(w64, "cut.w64", 200000), 2, "ends after 49974 of 240000 frames"},
        {"RF64 promising 2^40 frames",
         Promising(rf64, "huge.rf64", {{20, 4 * kHuge + 100}, {28, 4 * kHuge}, {36, kHuge}}), 2,
         "ends after 240000 of 1099511627776 frames"},
        {"W64 promising 2^40 frames",
         Promising(w64, "huge.w64", {{16, 4 * kHuge + 104}, {96, 4 * kHuge + 24}}), 2,
         "ends after 240000 of 1099511627776 frames"},
        {"one block", SoundFile("one-block.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2048), 1,
         "its 2048 frames " + cycle},
        {"one frame short of a reading", SoundFile("short.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 36863), 1,
         "its 36863 frames " + cycle},
        {"digital silence", SoundFile("silence.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 96000, 0.0), 1,
         "digital silence, there is no tone to measure"},
        {"malformed Ogg", folder_ / "malformed.ogg", 2, "not a sound file that can be read"},
    };
    for (const NoReadingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::set<std::string> names = FaultFolder::NamesIn(work_);
        const RunResult run = test::RunProgram(
            kProgram, {"--analyze", c.file, "--output", work_ + "/out.wav", "--spectrum", work_ + "/out.csv"},
            Options());
        EXPECT_EQ(run.termSignal, 0) << Describe(run);
        EXPECT_EQ(run.exitCode, c.exitCode) << Describe(run);
        EXPECT_NE(run.err.find(c.file + ": "), std::string::npos) << Describe(run);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.message << "\n" << Describe(run);
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
        EXPECT_EQ(FaultFolder::NamesIn(work_), names) << "nothing written";
        EXPECT_EQ(run.out, "") << "no reading of a file refused part-way";
    }
    // A WAV file whose sizes are 0xFFFFFFFF, as a writer to a pipe leaves them, promises
    // nothing: its frames are read to the end.
    std::string stream = ReadFile(wav).value_or("");
    ASSERT_EQ(stream.substr(36, 4), "data");
    for (const std::size_t at : {std::size_t{4}, std::size_t{40}}) {
        stream.replace(at, 4, "\xff\xff\xff\xff");
    }
    WriteFile(folder_ / "stream.wav", stream);
    const RunResult streamed = test::RunProgram(kProgram, {"--analyze", folder_ / "stream.wav"}, Options());
    EXPECT_EQ(streamed.exitCode, 0) << Describe(streamed);
    EXPECT_EQ(std::count(streamed.out.begin(), streamed.out.end(), '\n'), 6);
    // The whole files give their readings; through a pipe, a file cut short is refused too.
    for (const std::string& file : {wav, rf64, w64}) {
        SCOPED_TRACE(file);
        const RunResult run = test::RunProgram(kProgram, {"--analyze", file}, Options());
        EXPECT_EQ(run.exitCode, 0) << Describe(run);
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 6) << "blocks 18 to 113";
        const RunResult piped = test::RunProgram(
            "/bin/sh", {"-c", "exec \"$0\" --analyze /dev/stdin < \"$1\"", kProgram, folder_ / "cut.wav"},
            Options());
        EXPECT_EQ(piped.exitCode, 2) << Describe(piped);
        EXPECT_NE(piped.err.find("/dev/stdin: ends after"), std::string::npos) << Describe(piped);
        EXPECT_EQ(piped.out, "");
    }
    // The whole file gives its readings.
    const RunResult whole = test::RunProgram(kProgram, {"--analyze", flac}, Options());
    EXPECT_EQ(whole.exitCode, 0) << Describe(whole);
    EXPECT_NE(whole.out.find("{\"block\""), std::string::npos);
}

TEST_F(FaceFaultsTest, SoundReport) {
    std::vector<FaceCase> cases = PathCases("the sound report {target} cannot be written: {reason}",
                                            "the sound report {target} cannot be written: Permission denied");
    cases.push_back(Case("replaces the old file", Target::kOld, {}, 0, "", true));
    cases.push_back(Case("new file", Target::kNew, {}, 0, "", true));
    RunCases(
        cases,
        [](const std::string& target) {
            return std::vector<std::string>{"--sound-report", target};
        },
        "report.txt");
}

// An output in a folder that is missing or cannot be written is refused before anything is
// measured: no point of a sweep, no line of a headless run.
TEST_F(FaceFaultsTest, OutputsThatCannotBeWrittenAreRefusedFirst) {
    const std::string settings = Settings("settings.ini");
    const std::vector<std::pair<std::string, std::vector<std::string>>> faces = {
        {"the CSV file", {"--sweep-frequency", "{out}", "--settings", settings}},
        {"the CSV file", {"--sweep-level", "{out}", "--settings", settings}},
        {"cannot write the report", {"--headless", "5", "--settings", settings, "--print-pdf", "{out}"}},
        {"the screenshot", {"--headless", "5", "--settings", settings, "--screenshot", "{out}"}},
        {"the screenshot", {"--headless", "5", "--settings", settings, "--spectrum-screenshot", "{out}"}},
    };
    for (const bool readOnly : {false, true}) {
        if (readOnly && (::geteuid() != 0 || !NobodyCanRunTheProgram())) {
            continue;  // root writes any folder; the program runs as nobody for this case
        }
        for (const auto& [message, face] : faces) {
            SCOPED_TRACE(face.front() + (readOnly ? " read-only folder" : " missing folder"));
            RunOptions options = Options();
            std::string out = work_ + "/missing/out.png";
            if (readOnly) {
                out = work_ + "/out.png";
                ::chmod(work_.c_str(), 0555);
                AsNobody(options);
            }
            std::vector<std::string> args = face;
            std::replace(args.begin(), args.end(), std::string("{out}"), out);
            const RunResult run = test::RunProgram(kProgram, args, options);
            ::chmod(work_.c_str(), 0777);
            EXPECT_EQ(run.exitCode, 2) << Describe(run);
            EXPECT_NE(run.err.find(message), std::string::npos) << Describe(run);
            EXPECT_NE(run.err.find(readOnly ? "Permission denied" : "No such file or directory"),
                      std::string::npos)
                << Describe(run);
            EXPECT_EQ(run.err.find("point 1"), std::string::npos) << "nothing measured: " << run.err;
            EXPECT_EQ(run.out.find("{\"block\""), std::string::npos) << "nothing measured: " << run.out;
            EXPECT_TRUE(FaultFolder::NamesIn(work_).empty());
        }
    }
}

// A file of the run on its settings file is refused before anything starts: with --settings
// and without it (the user's own store below the configuration folder), for every output and
// for the plan. The settings stay byte for byte.
TEST_F(FaceFaultsTest, FilesOfTheRunOnTheSettingsFileAreRefused) {
    const std::string store = home_ + "/config/Tarvi Digital Quillon Meter.ini";
    ::mkdir((home_ + "/config").c_str(), 0700);
    const std::string plan = work_ + "/plan.json";
    struct Collision {
        std::vector<std::string> args;  // "{settings}" stands for the settings file
        std::string message;
    };
    const std::vector<Collision> cases = {
        {{"--sweep-level", "{settings}"}, "--sweep-level {settings} is the settings file"},
        {{"--sweep-frequency", "{settings}"}, "--sweep-frequency {settings} is the settings file"},
        {{"--sweep-frequency", work_ + "/f.csv", "--response", "{settings}"},
         "--response {settings} is the settings file"},
        {{"--headless", "1", "--print-pdf", "{settings}"}, "--print-pdf {settings} is the settings file"},
        {{"--headless", "1", "--screenshot", "{settings}"}, "--screenshot {settings} is the settings file"},
        {{"--headless", "1", "--spectrum-screenshot", "{settings}"},
         "--spectrum-screenshot {settings} is the settings file"},
        {{"--run-plan", plan, "--junit", "{settings}"}, "--junit {settings} is the settings file"},
        {{"--run-plan", plan, "--report", "{settings}"}, "--report {settings} is the settings file"},
    };
    const std::string planText =
        R"({"name": "p", "steps": [{"name": "s", "settle_s": 0, "measure": "readings", "limits": []}]})";
    for (const bool named : {false, true}) {
        for (const Collision& c : cases) {
            SCOPED_TRACE(c.args.front() + " " + c.message +
                         (named ? " with --settings" : " the user's store"));
            WriteFile(plan, planText);
            const std::string settings = named ? Settings("named.ini") : store;
            if (!named) {
                WriteFile(store, *ReadFile(Settings("user.ini")));
            }
            const std::optional<std::string> before = ReadFile(settings);
            std::vector<std::string> args = c.args;
            std::replace(args.begin(), args.end(), std::string("{settings}"), settings);
            if (named) {
                args.insert(args.end(), {"--settings", settings});
            }
            const RunResult run = test::RunProgram(kProgram, args, Options());
            std::string message = c.message;
            message.replace(message.find("{settings}"), 10, settings);
            EXPECT_EQ(run.exitCode, 2) << Describe(run);
            if (!named) {  // with --settings the option readers say it in words of their own
                EXPECT_NE(run.err.find(message), std::string::npos) << message << "\n" << Describe(run);
                EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
            }
            EXPECT_EQ(ReadFile(settings), before) << "the settings are untouched";
            EXPECT_EQ(ReadFile(plan), planText) << "the plan is untouched";
            EXPECT_FALSE(std::filesystem::exists(settings + ".damaged"));
            Clean();
        }
    }
    // The plan read as the settings would be written over by them at the run's end.
    WriteFile(plan, planText);
    const RunResult run = test::RunProgram(kProgram, {"--run-plan", plan, "--settings", plan}, Options());
    EXPECT_EQ(run.exitCode, 2) << Describe(run);
    EXPECT_NE(run.err.find("--run-plan " + plan + " is the settings file of this run"), std::string::npos)
        << Describe(run);
    EXPECT_EQ(ReadFile(plan), planText);
    EXPECT_FALSE(std::filesystem::exists(plan + ".damaged"));
}

// The built-in card's recording (a setting) never goes over the settings file or a file of
// the run: it is left out with a line saying so, and the run does its work.
TEST_F(FaceFaultsTest, TheCardsRecordingIsNeverAFileOfTheRun) {
    const std::string settings = Settings("settings.ini");
    const std::string base = *ReadFile(settings);
    const std::string csv = work_ + "/levels.csv";
    for (const std::string& recording : {settings, csv, work_ + "/recording.raw"}) {
        SCOPED_TRACE(recording);
        WriteFile(settings, base + "LoopbackRecording=" + recording + "\n");
        const RunResult run = test::RunProgram(
            kProgram,
            {"--sweep-level", csv, "--from", "-30", "--to", "-20", "--step", "10", "--settings", settings},
            Options());
        EXPECT_EQ(run.exitCode, 0) << Describe(run);
        const std::string csvText = ReadFile(csv).value_or("");
        EXPECT_NE(csvText.find("thd_percent"), std::string::npos)
            << "the sweep's CSV: " << csvText.substr(0, 80);
        EXPECT_NE(ReadFile(settings).value_or("").find("[SoundCard]"), std::string::npos) << "the settings";
        const bool own = recording.ends_with(".raw");
        EXPECT_EQ(run.err.find("nothing is recorded") == std::string::npos, own) << Describe(run);
        if (own) {
            EXPECT_GT(ReadFile(recording).value_or("").size(), 48000U) << "the recording is made";
        }
        Clean();
    }
}

// Files of other encodings are analysed as libsndfile decodes them, with "format": "other":
// a 1000 Hz sine of amplitude 8000 reads at 20 log10(8000 / 32768) = -12.25 dBFS in each,
// within what the encoding keeps of it.
TEST_F(FaceFaultsTest, OtherEncodingsAreAnalysedAsDecoded) {
    struct Encoding {
        const char* name;
        int format;
        double toleranceDb;
    };
    const double expected = 20.0 * std::log10(8000.0 / 32768.0);
    for (const Encoding& e : {Encoding{"mulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 0.05},
                              Encoding{"alaw.au", SF_FORMAT_AU | SF_FORMAT_ALAW, 0.05},
                              Encoding{"adpcm.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 0.1},
                              Encoding{"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.2}}) {
        SCOPED_TRACE(e.name);
        const RunResult run =
            test::RunProgram(kProgram, {"--analyze", SoundFile(e.name, e.format, 96000)}, Options());
        EXPECT_EQ(run.exitCode, 0) << Describe(run);
        const std::size_t line = run.out.find("\"format\":\"other\"");
        ASSERT_NE(line, std::string::npos) << run.out.substr(0, 300);
        const std::size_t at = run.out.find("\"fundamental_dbfs\":", line);
        ASSERT_NE(at, std::string::npos);
        EXPECT_NEAR(std::stod(run.out.substr(at + 19, 12)), expected, e.toleranceDb);
    }
    // A plain PCM file in another container names its sample format.
    const RunResult caf = test::RunProgram(
        kProgram, {"--analyze", SoundFile("pcm.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 96000)}, Options());
    EXPECT_EQ(caf.exitCode, 0) << Describe(caf);
    EXPECT_NE(caf.out.find("\"format\":\"16\""), std::string::npos) << caf.out.substr(0, 300);
}

}  // namespace
}  // namespace qm::app
