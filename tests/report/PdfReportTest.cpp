// The report written straight to a PDF file: whole, or not at all.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <string>
#include <vector>

#include "PdfText.h"
#include "ReportTestSupport.h"
#include "report/PdfReport.h"

namespace qm::report {
namespace {

TEST(PdfReport, WritesTheWholeReportOnALetterPage) {
    const QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("report.pdf");
    // A file already sits at the path, so the report has to replace it: the comparison below then
    // wants the new report's lines and nothing besides.
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older file");
    old.close();
    std::string error;
    ASSERT_TRUE(WritePdfReport(path.toStdString(), test::FixedReadings(), "Dec 08, 2026", error)) << error;
    EXPECT_EQ(test::PdfPages(path), 1);
    EXPECT_EQ(test::TextLines(path), test::FixedReportText("Dec 08, 2026"));
    const std::vector<test::PdfWord> words = test::PdfWords(path);
    ASSERT_FALSE(words.empty());
    EXPECT_NEAR(words[0].xMin, 0.8 * 72.0, 0.3);  // Letter: the mapped inches are real inches
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);  // nothing beside it
}

// Readings as wide as a column (THD of 10 % and more, levels of -100 dB and below, "N/A"): each
// starts its own column under its heading, read back from the PDF's words; the Total whole
// and on the page.
TEST(PdfReport, WideReadingsStayUnderTheirHeadings) {
    test::FixedReadings readings;
    readings.thd = {"14.2923", "14.3694", "15.2315", "100.0000", "N/A", "15.5873", "15.7591", "15.7650"};
    readings.total = "15.7650";
    readings.db = {"-16.80", "-100.00", "-105.25", "0", "N/A", "-46.88", "-132.62", "-49.25"};
    const QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("wide.pdf");
    std::string error;
    ASSERT_TRUE(WritePdfReport(path.toStdString(), readings, "Dec 08, 2026", error)) << error;
    const std::vector<test::PdfWord> words = test::PdfWords(path);
    // The words of the line that starts with `first`, in order.
    const auto line = [&](const std::string& first) {
        std::vector<test::PdfWord> found;
        for (const test::PdfWord& w : words) {
            if (found.empty() ? w.text == first : std::abs(w.yMin - found.front().yMin) < 1.0) {
                found.push_back(w);
            }
        }
        return found;
    };
    const std::vector<test::PdfWord> headings = line("2nd");
    ASSERT_EQ(headings.size(), 9u);
    const double left = 0.8 * 72.0;
    const double cell = (headings[0].xMin - left) / 2.0;  // "  2nd": two cells in
    ASSERT_GT(cell, 5.0);
    std::vector<test::PdfWord> thd = line("Thd");
    std::vector<test::PdfWord> db = line("dB");
    ASSERT_EQ(thd.size(), 10u);
    ASSERT_EQ(db.size(), 9u);
    for (std::size_t k = 0; k < 9; ++k) {
        const double column = left + 8.0 * static_cast<double>(k) * cell;
        SCOPED_TRACE(testing::Message() << "column " << k);
        EXPECT_NEAR(headings[k].xMin, column + (k < 8 ? 2.0 : 0.0) * cell, 0.5);
        // After the one that fills its column ("100.0000 "), the next starts one blank later.
        const double thdAt = column + (k == 4 ? cell : 0.0);
        EXPECT_NEAR(thd[k + 1].xMin, thdAt, 0.5) << thd[k + 1].text;
        if (k < 8) {
            // A level worth 0 or not a number ("N/A") is one blank in.
            const bool blank = db[k + 1].text == "0" || db[k + 1].text == "N/A";
            EXPECT_NEAR(db[k + 1].xMin, column + (blank ? cell : 0.0), 0.5) << db[k + 1].text;
        }
    }
    // The same as pdftotext -layout lays the page out: each value under its heading.
    std::string headingLine;
    std::string thdLine;
    for (const std::string& text : test::PdfLines(path)) {
        if (text.find("2nd") != std::string::npos) {
            headingLine = text;
        } else if (text.find("Thd") != std::string::npos) {
            thdLine = text;
        }
    }
    for (const auto& [heading, value] : {std::pair<const char*, const char*>{"2nd", "14.2923"},
                                         {"4th", "15.2315"},
                                         {"5th", "100.0000"},
                                         {"9th", "15.7650"},
                                         {"Total", "15.7650 "}}) {
        const std::size_t under = headingLine.find(heading);
        const std::size_t at =
            std::string(heading) == "Total" ? thdLine.rfind("15.7650") : thdLine.find(value);
        ASSERT_NE(under, std::string::npos) << heading;
        ASSERT_NE(at, std::string::npos) << value;
        EXPECT_LE(at, under + 1) << heading << "\n" << headingLine << "\n" << thdLine;
        EXPECT_GE(at + 6, under) << heading << "\n" << headingLine << "\n" << thdLine;
    }
    EXPECT_EQ(thd.back().text, "15.7650");
    EXPECT_LT(thd.back().xMin + 7 * cell, 8.5 * 72.0 - 0.25 * 72.0);  // within the page, a margin left
}

TEST(PdfReport, APathThatCannotBeWrittenLeavesNothing) {
    const QTemporaryDir dir;
    QDir(dir.path()).mkdir("folder");
    // Two different obstacles: "missing/report.pdf" lies in a folder that does not exist, while
    // "folder" is itself a directory, so it cannot be opened as a file.
    for (const char* name : {"missing/report.pdf", "folder"}) {
        const std::string path = QDir(dir.path()).filePath(name).toStdString();
        std::string error;
        EXPECT_FALSE(WritePdfReport(path, test::FixedReadings(), "Dec 08, 2026", error)) << name;
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
    // Hidden entries are listed too, so a temporary file left under a dot name would fail here, as
    // would a "missing" folder created on the way.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"folder"});
    EXPECT_TRUE(QDir(QDir(dir.path()).filePath("folder")).isEmpty());
}

}  // namespace
}  // namespace qm::report
