// The program's command-line options.

#include <gtest/gtest.h>

#include <vector>

#include "app/program/AppOptions.h"

namespace qm::app {
namespace {

// Feeds argument lists to the parsers of the program's and the sweeps' options. An accepted list
// is checked field by field; a refused one must give no options and leave a reason in the error
// text, which the later tables compare with the expected words. The helper takes a vector so that
// a test can pass a braced list directly. The last two tests leave parsing aside and check the
// version text and the kernel's version number.
std::optional<AppOptions> Parse(std::vector<std::string_view> args, std::string& error) {
    return ParseAppOptions(args, error);
}

TEST(AppOptionsTest, AcceptsTheHeadlessRun) {
    std::string error;
    const auto o = Parse({"--headless", "10", "--settings", "a.ini", "--start-memory", "--screenshot",
                          "s.png", "--spectrum-screenshot", "f.png", "--os-major", "5"},
                         error);
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->headless);
    EXPECT_EQ(o->seconds, 10.0);
    EXPECT_EQ(o->settingsFile, "a.ini");
    EXPECT_EQ(o->start, StartSignal::kMemory);
    EXPECT_EQ(o->screenshot, "s.png");
    EXPECT_EQ(o->spectrumScreenshot, "f.png");
    EXPECT_EQ(o->osMajor, 5);
    // The window stays hidden in a headless run unless --show-window asks for it, as the next list
    // does.
    EXPECT_FALSE(o->showWindow);
    const auto shown = Parse({"--headless", "30", "--show-window"}, error);
    ASSERT_TRUE(shown) << error;
    EXPECT_TRUE(shown->showWindow);
    // An empty list is valid and means the ordinary windowed program. osMajor then holds no value,
    // which differs from any number given.
    const auto plain = Parse({}, error);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->headless);
    EXPECT_FALSE(plain->osMajor);
}

// --check-path turns headless on by itself. Giving --headless beside it is an error, as the table
// of wrong arguments below shows.
TEST(AppOptionsTest, AcceptsTheSoundPathCheck) {
    std::string error;
    const auto o = Parse({"--check-path", "--settings", "a.ini", "--os-major", "5"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->checkPath);
    EXPECT_TRUE(o->headless) << "it runs the whole program offscreen";
    EXPECT_EQ(o->settingsFile, "a.ini");
    EXPECT_EQ(o->osMajor, 5);
}

TEST(AppOptionsTest, ServeGoesBesideTheWindowOrARunUntilEnded) {
    std::string error;
    const auto windowed = Parse({"--serve", "8765"}, error);
    ASSERT_TRUE(windowed) << error;
    EXPECT_FALSE(windowed->headless);
    EXPECT_EQ(windowed->servePort, 8765);
    // Zero is a real value for both options: 0 seconds is the run without an end, and port 0 is
    // accepted while -1 and 65536 are refused below.
    const auto endless = Parse({"--headless", "0", "--serve", "0"}, error);
    ASSERT_TRUE(endless) << error;
    EXPECT_TRUE(endless->headless);
    EXPECT_EQ(endless->seconds, 0.0);
    EXPECT_EQ(endless->servePort, 0);
}

TEST(AppOptionsTest, RefusesWrongArguments) {
    // Four kinds of mistake are mixed here: a value that is missing or malformed, an option such
    // as --screenshot or --show-window without the headless run it needs, options that exclude
    // each other, and an endless run asked for a screenshot or a PDF. The last kind is refused for
    // the combination, since --headless 0 alone with --serve passes above.
    const std::vector<std::vector<std::string_view>> bad = {
        {"--headless"},
        {"--headless", "-1"},
        {"--headless", "ten"},
        {"--headless", "0", "--screenshot", "x.png"},
        {"--headless", "0", "--print-pdf", "x.pdf"},
        {"--serve"},
        {"--serve", "65536"},
        {"--serve", "-1"},
        {"--serve", "http"},
        {"--check-path", "--serve", "8000"},
        {"--headless", "5", "--start-current", "--start-memory"},
        {"--headless", "5", "--settings"},
        {"--os-major", "six"},
        {"--os-major", "-1"},
        {"--start-current"},
        {"--screenshot", "x.png"},
        {"--show-window"},
        {"--spectrum-screenshot", "x.png"},
        {"--headless", "5", "--spectrum-screenshot"},
        {"--bogus"},
        {"--check-path", "--headless", "5"},
        {"--check-path", "--screenshot", "x.png"},
        {"--check-path", "--start-current"},
        {"--check-path", "--print-pdf", "x.pdf"},
    };
    for (const auto& args : bad) {
        // A fresh string for each list, so that a text left by an earlier refusal cannot pass for
        // this one's.
        std::string error;
        EXPECT_FALSE(ParseAppOptions(args, error)) << args.size();
        EXPECT_FALSE(error.empty());
    }
}

// The readings' conventions go with a headless run and a sweep, each given or left as stored;
// the window and the sound-path check refuse them, and a value must be one of its names.
TEST(AppOptionsTest, TheReadingsConventionsGoWithAHeadlessRunAndTheSweeps) {
    std::string error;
    const auto o = Parse({"--headless", "5", "--weighting", "ccir468", "--bandwidth", "full"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->conventions.weighting, engine::Weighting::kCcir468);
    EXPECT_EQ(o->conventions.bandwidth, engine::Bandwidth::kFull);
    // An option that was not given stays without a value instead of taking a default; Over needs
    // that to tell which stored conventions to keep.
    EXPECT_FALSE(o->conventions.highPass400.has_value());
    EXPECT_FALSE(o->conventions.thdnReference.has_value());
    const engine::ReadingConventions stored{engine::Bandwidth::k22k, true, engine::Weighting::kA,
                                            engine::ThdnReference::kTotal};
    // Over lays the given values on the stored ones: the band goes from k22k to kFull and the
    // weighting from kA to kCcir468, while the high-pass filter stays true and the reference stays
    // kTotal because neither was given.
    const engine::ReadingConventions over = o->conventions.Over(stored);
    EXPECT_EQ(over, (engine::ReadingConventions{engine::Bandwidth::kFull, true, engine::Weighting::kCcir468,
                                                engine::ThdnReference::kTotal}));

    // The sweeps have a parser of their own that fills the same conventions. The value 400 of
    // --highpass becomes true, as the field only says whether the filter is on.
    const std::vector<std::string_view> sweep{"--sweep-level",    "o.csv", "--highpass", "400",
                                              "--thdn-reference", "total"};
    const auto s = ParseSweepOptions(sweep, error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->conventions.highPass400, true);
    EXPECT_EQ(s->conventions.thdnReference, engine::ThdnReference::kTotal);

    struct Refused {
        std::vector<std::string_view> args;
        const char* says;
    };
    // Each entry pairs a list with a part of its message. The names are matched with their case,
    // so 20K is refused although 20k is a band, and the message quotes the value as it was typed.
    const Refused refused[] = {
        {{"--weighting", "a"}, "go with --headless"},
        {{"--check-path", "--bandwidth", "22k"}, "go with --headless"},
        {{"--headless", "1", "--bandwidth", "20K"},
         "--bandwidth needs the band of the readings: 20k, 22k, 40k, 80k or full, not '20K'"},
        {{"--headless", "1", "--weighting"}, "--weighting needs the weighting of the noise and SNR"},
        {{"--headless", "1", "--highpass", "400", "--highpass", "400"}, "--highpass is given twice"},
    };
    for (const Refused& r : refused) {
        EXPECT_FALSE(ParseAppOptions(r.args, error)) << r.says;
        EXPECT_NE(error.find(r.says), std::string::npos) << error;
    }
    // A swept frequency sweep takes no reading conventions; the message points to the stepped
    // method, which does.
    const std::vector<std::string_view> swept{"--sweep-frequency", "o.csv", "--method", "swept",
                                              "--weighting",       "a"};
    EXPECT_FALSE(ParseSweepOptions(swept, error));
    EXPECT_NE(error.find("go with --method stepped"), std::string::npos) << error;
    // A repeat is refused even when both values agree, so the parser never has to choose between
    // them.
    const std::vector<std::string_view> twice{"--sweep-level", "o.csv", "--weighting", "a",
                                              "--weighting",   "a"};
    EXPECT_FALSE(ParseSweepOptions(twice, error));
    EXPECT_NE(error.find("--weighting is given twice"), std::string::npos) << error;
}

// Numbers in plain decimal form only; an option given twice, or two files of the run on one
// path (the settings file included, saved at the end of the run), would lose one of them.
TEST(AppOptionsTest, RefusesNumbersThatAreNotPlainAndOutputsThatCollide) {
    struct Case {
        std::vector<std::string_view> args;
        const char* mentions;
    };
    // The number cases include forms that strtod would accept: hexadecimal, a leading space, inf,
    // nan, an exponent, a plus sign and a bare point at either end. 86401 is plain in form and is
    // refused for its size, and 99999999999 does not fit a 32-bit int. The file cases show that
    // paths are compared by where they lead, not by their spelling: ./s.ini equals s.ini, and
    // x/../r.pdf equals r.pdf although the test makes no folder x.
    const Case cases[] = {
        {{"--headless", "0x2"}, "--headless needs"},
        {{"--headless", " 1"}, "--headless needs"},
        {{"--headless", "1 "}, "--headless needs"},
        {{"--headless", "inf"}, "--headless needs"},
        {{"--headless", "nan"}, "--headless needs"},
        {{"--headless", "1e999"}, "--headless needs"},
        {{"--headless", "86401"}, "--headless needs"},
        {{"--headless", "1e3"}, "--headless needs"},
        {{"--headless", "+2"}, "--headless needs"},
        {{"--headless", ".5"}, "--headless needs"},
        {{"--headless", "5."}, "--headless needs"},
        {{"--serve", "+8000"}, "--serve needs"},
        {{"--os-major", "+6"}, "--os-major needs"},
        {{"--check-path", "--check-path"}, "--check-path is given twice"},
        {{"--headless", "1", "--start-memory", "--start-memory"}, "--start-memory is given twice"},
        {{"--os-major", "0x6"}, "--os-major needs"},
        {{"--os-major", " 6"}, "--os-major needs"},
        {{"--os-major", "99999999999"}, "--os-major needs"},
        {{"--headless", "1", "--headless", "2"}, "--headless is given twice"},
        {{"--settings", "a.ini", "--settings", "b.ini"}, "--settings is given twice"},
        {{"--os-major", "5", "--os-major", "6"}, "--os-major is given twice"},
        {{"--headless", "1", "--screenshot", "a.png", "--screenshot", "b.png"},
         "--screenshot is given twice"},
        {{"--headless", "1", "--show-window", "--show-window"}, "--show-window is given twice"},
        {{"--headless", "1", "--settings", "s.ini", "--print-pdf", "./s.ini"}, "is the --settings file"},
        {{"--headless", "1", "--settings", "s.ini", "--screenshot", "s.ini"}, "is the --settings file"},
        {{"--headless", "1", "--screenshot", "a.png", "--spectrum-screenshot", "./a.png"},
         "name the same file"},
        {{"--headless", "1", "--print-pdf", "x/../r.pdf", "--screenshot", "r.pdf"}, "name the same file"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseAppOptions(c.args, error)) << c.mentions;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    }
    std::string error;
    // The counterpart to the table: four different paths pass together, and 0.5 is a plain number
    // because its point has digits on both sides.
    const auto o = Parse({"--headless", "0.5", "--settings", "s.ini", "--screenshot", "a.png",
                          "--spectrum-screenshot", "b.png", "--print-pdf", "s.pdf"},
                         error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->seconds, 0.5);
}

TEST(AppOptionsTest, VersionTextNamesTheProgramItsVersionAndBuild) {
    // The version is the project's (CMakeLists.txt), configured into common/Version.h.
    EXPECT_EQ(VersionText(), "QuillonMeter " QM_TEST_PROJECT_VERSION "\nBuild Date: June 6. 2012\n");
}

TEST(AppOptionsTest, KernelMajorVersionIsRead) {
    // The number depends on the machine that runs the test, so it is only required to be positive.
    EXPECT_GT(KernelMajorVersion(), 0);
}

}  // namespace
}  // namespace qm::app
