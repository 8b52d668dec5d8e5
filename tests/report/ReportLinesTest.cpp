// The report's lines as text, its tab stops, its date and how a failing surface stops it.
#include <gtest/gtest.h>

#include <clocale>
#include <locale>

#include "ReportTestSupport.h"
#include "engine/PlainMeterControls.h"
#include "report/ControlsReadings.h"
#include "report/PrintInformation.h"
#include "report/ReportLines.h"

namespace qm::report {
namespace {

// Gives a line as one string, each piece as "@", its position in tenths of an inch, ":" and its
// text, so one comparison checks place and wording together. A line without pieces gives "".
std::string Flat(const ReportLine& line) {
    std::string text;
    for (const ReportPiece& piece : line) {
        // The cast truncates, so 0.5 is added first to round to the nearest tenth: 0.8 inch
        // becomes 8.5 and then 8. Without it a product just under a whole number would come out
        // one too low.
        text.append("@").append(std::to_string(static_cast<int>(piece.inches * 10 + 0.5))).append(":");
        text.append(piece.text);
    }
    return text;
}

TEST(ReportLines, EveryLineInOrderAtItsPosition) {
    const test::FixedReadings readings;
    // The date is handed in as text, so the expected lines do not depend on the day of the run.
    const std::vector<ReportLine> lines = ReportLines(readings, "Dec 08, 2026");
    const std::vector<std::string> expected = {
        "@8:Tarvi Software Audio Quillon Meter",
        "@8:Date : Dec 08, 2026",
        "@8:Frequency : 1000 Hz",
        "@8:ADC/DAC Level: 71",
        "",
        "@8:  2nd\t  3rd\t  4th\t  5th\t  6th\t  7th\t  8th\t  9th\tTotal\t",
        "@8:" + std::string(70, '='),
        "@3:Thd@8:0.0123 \t0.0150 \tN/A \tN/A \tN/A \tN/A \tN/A \tN/A \t0.0150",
        "",
        "@3:dB@8:-40.00\t-76.48\t N/A\t N/A\t N/A\t N/A\t N/A\t N/A\t",
        "",
        "",
        "@8:Tarvi Software Audio Quillon Meter. ",
    };
    // Stops here on a different count, because the loop below indexes both lists by the length of
    // the first.
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(Flat(lines[i]), expected[i]) << "line " << i + 1;
    }
}

// One blank goes before every dB caption whose value reads as 0, numbers or not.
TEST(ReportLines, BlankBeforeDbCaptionsWorthZero) {
    test::FixedReadings readings;
    // Covers both sides of the rule: "", "N/A", "Ovr", "00.00" and "-0.00" gain a blank, while
    // "03.10" has a leading zero but is worth 3.1 and stays as it is.
    readings.db = {"00.00", "", "N/A", "-0.00", "03.10", "-40.00", "Ovr", "12"};
    const std::vector<ReportLine> lines = ReportLines(readings, "x");
    EXPECT_EQ(Flat(lines[9]), "@3:dB@8: 00.00\t \t N/A\t -0.00\t03.10\t-40.00\t Ovr\t12\t");
}

TEST(ReportLines, ReadsTheMeterControls) {
    engine::PlainMeterControls controls;
    controls.SetTxtFreqText("997");
    controls.SetLblLevelCaption("Ovr");
    // Index 7 is the last of the eight harmonic captions and lands just before the total, which
    // SetLblThdCaption fills. The captions left alone read "0", so in the dB row they also gain
    // the blank.
    controls.SetLbltestCaption(7, "1.2345");
    controls.SetLblDbCaption(0, "-61.20");
    controls.SetLblThdCaption("1.2345");
    // The level comes through a callable and not from the controls argument. It captures the
    // controls by reference, so they must outlive the readings.
    const ControlsReadings readings(controls, [&controls] { return controls.LblLevelCaption(); });
    const std::vector<ReportLine> lines = ReportLines(readings, "x");
    EXPECT_EQ(Flat(lines[2]), "@8:Frequency : 997 Hz");
    EXPECT_EQ(Flat(lines[3]), "@8:ADC/DAC Level: Ovr");
    EXPECT_EQ(Flat(lines[7]), "@3:Thd@8:0 \t0 \t0 \t0 \t0 \t0 \t0 \t1.2345 \t1.2345");
    EXPECT_EQ(Flat(lines[9]), "@3:dB@8:-61.20\t 0\t 0\t 0\t 0\t 0\t 0\t 0\t");
}

TEST(ReportDate, EnglishMonthsTwoDigitDays) {
    struct Case {
        int year;
        unsigned month, day;
        const char* text;
    };
    for (const Case& c : {Case{2026, 12, 8, "Dec 08, 2026"}, Case{2000, 1, 31, "Jan 31, 2000"},
                          Case{1999, 5, 1, "May 01, 1999"}, Case{2024, 2, 29, "Feb 29, 2024"}}) {
        EXPECT_EQ(ReportDate(c.year, c.month, c.day), c.text);
    }
}

TEST(ReportDate, TheLocaleChangesNothing) {
    // Copied into a string, since a later setlocale call may overwrite the text the pointer refers
    // to.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"}) {
        // setlocale returns null for a locale the machine does not have, and that name is then
        // skipped.
        if (std::setlocale(LC_ALL, name) != nullptr) {
            EXPECT_EQ(ReportDate(2026, 3, 4), "Mar 04, 2026") << name;
            // Today's date is not known here, so only the blank after a three-letter month is
            // checked.
            EXPECT_EQ(TodayText().substr(3, 1), " ") << name;
        }
    }
    // The locale belongs to the whole process, so later tests would inherit the last one set. The
    // checks above are EXPECTs, which lets a failing one still reach this line.
    std::setlocale(LC_ALL, before.c_str());
}

// Column n starts at cell 8n unless the text before it runs over: "100.0000 " takes nine cells, so
// X starts at 9, yet Y is back at 16. An empty column gives no run, which is why "\tA\t\tB" yields
// only cells 8 and 24.
TEST(TabRuns, TheNthTabStartsTheNthColumnOfEightCells) {
    struct Case {
        std::string_view text;
        std::vector<std::pair<int, std::string_view>> runs;
    };
    const Case cases[] = {
        {"", {}},
        {"abc", {{0, "abc"}}},
        {"  2nd\t  3rd\t", {{0, "  2nd"}, {8, "  3rd"}}},
        {"0.0123 \t-40.00\t", {{0, "0.0123 "}, {8, "-40.00"}}},
        {"1234567\tX", {{0, "1234567"}, {8, "X"}}},
        // A text that fills its column: one blank after it, the columns after it in place.
        {"12345678\tX\tY", {{0, "12345678"}, {9, "X"}, {16, "Y"}}},
        {"14.2923 \t9.5038 \tZ", {{0, "14.2923 "}, {8, "9.5038 "}, {16, "Z"}}},
        {"100.0000 \tX\tY", {{0, "100.0000 "}, {9, "X"}, {16, "Y"}}},
        {"-100.00\t-105.20\tX", {{0, "-100.00"}, {8, "-105.20"}, {16, "X"}}},
        {"\tA\t\tB", {{8, "A"}, {24, "B"}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<int, std::string_view>> got;
        for (const TabRun& run : TabRuns(c.text)) {
            got.emplace_back(run.cell, run.text);
        }
        EXPECT_EQ(got, c.runs) << c.text;
    }
}

TEST(PrintInformation, WritesTheLinesAndStopsAtTheFirstFailure) {
    const test::FixedReadings readings;
    test::RecordingSurface whole;
    ASSERT_TRUE(PrintInformation(whole, readings, "Dec 08, 2026"));
    ASSERT_EQ(whole.lines.size(), 14u);  // 13 lines, each ended
    EXPECT_EQ(whole.lines[7], "@3:Thd@8:0.0123 \t0.0150 \tN/A \tN/A \tN/A \tN/A \tN/A \tN/A \t0.0150");
    // The end of the thirteenth line opens a fourteenth, which stays empty.
    EXPECT_EQ(whole.lines[13], "");

    // Call 10 is the heading row: lines 1 to 4 and the empty line 5 are written, nothing more.
    test::RecordingSurface failing;
    failing.failAt = 10;
    EXPECT_FALSE(PrintInformation(failing, readings, "Dec 08, 2026"));
    EXPECT_EQ(failing.calls, 10);  // nothing tried after the failure
    // Five ended lines and the one opened after them, still empty because the heading's text was
    // refused.
    ASSERT_EQ(failing.lines.size(), 6u);
    EXPECT_EQ(failing.lines[3], "@8:ADC/DAC Level: 71");
    EXPECT_EQ(failing.lines[5], "");
}

}  // namespace
}  // namespace qm::report
