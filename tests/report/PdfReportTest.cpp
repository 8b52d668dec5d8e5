// The report written straight to a PDF file: whole, or not at all.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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
