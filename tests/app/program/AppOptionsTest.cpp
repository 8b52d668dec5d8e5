// The program's command-line options.

#include <gtest/gtest.h>

#include <vector>

#include "app/program/AppOptions.h"

namespace qm::app {
namespace {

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
    EXPECT_FALSE(o->showWindow);
    const auto shown = Parse({"--headless", "30", "--show-window"}, error);
    ASSERT_TRUE(shown) << error;
    EXPECT_TRUE(shown->showWindow);
    const auto plain = Parse({}, error);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->headless);
    EXPECT_FALSE(plain->osMajor);
}

TEST(AppOptionsTest, AcceptsTheSoundPathCheck) {
    std::string error;
    const auto o = Parse({"--check-path", "--settings", "a.ini", "--os-major", "5"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->checkPath);
    EXPECT_TRUE(o->headless) << "it runs the whole program offscreen";
    EXPECT_EQ(o->settingsFile, "a.ini");
    EXPECT_EQ(o->osMajor, 5);
}

TEST(AppOptionsTest, RefusesWrongArguments) {
    const std::vector<std::vector<std::string_view>> bad = {
        {"--headless"},
        {"--headless", "0"},
        {"--headless", "ten"},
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
        std::string error;
        EXPECT_FALSE(ParseAppOptions(args, error)) << args.size();
        EXPECT_FALSE(error.empty());
    }
}

TEST(AppOptionsTest, VersionTextNamesTheProgramItsVersionAndBuild) {
    EXPECT_EQ(VersionText(), "QuillonMeter 2.3.1\nBuild Date: June 6. 2012\n");
}

TEST(AppOptionsTest, KernelMajorVersionIsRead) {
    EXPECT_GT(KernelMajorVersion(), 0);
}

}  // namespace
}  // namespace qm::app
