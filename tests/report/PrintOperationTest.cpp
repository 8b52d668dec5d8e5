// The print operation end to end with Qt's printer writing real PDF files (and, for the
// failures within a page, a printer of the test's own), read back with poppler's tools.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QImage>
#include <QPageSize>
#include <QPrinter>
#include <QTemporaryDir>
#include <cmath>
#include <map>

#include "FakePrinterSupport.h"
#include "PdfText.h"
#include "ReportTestSupport.h"
#include "report/PrintOperation.h"
#include "report/QtReportPrinter.h"
#include "report/ReportFont.h"
#include "report/ReportLines.h"

namespace qm::report {
namespace {

constexpr double kPointsPerInch = 72.0;

class PrintOperationTest : public ::testing::Test {
  protected:
    // A dialog that chooses "Print to File (PDF)" with `copies` copies and, as the platform's
    // dialog may, makes the chosen printer the system's default.
    QtReportPrinter::Dialog PdfDialog(const QString& file, int copies,
                                      QPageSize::PageSizeId page = QPageSize::Letter) {
        return [this, file, copies, page](QPrinter& printer) {
            ++dialogs;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(file);
            printer.setCopyCount(copies);
            printer.setPageSize(QPageSize(page));
            support.systemDefault = "Print to File";
            return true;
        };
    }

    QString Pdf(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QStringList Files() const {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
    test::FakePrinterSupport support;
    test::Messages messages;
    test::FixedReadings readings;
    int dialogs = 0;
    PrintOperation::DateText date = [] { return std::string("Dec 08, 2026"); };
};

const std::vector<std::string> kReportText = test::FixedReportText("Dec 08, 2026");

TEST_F(PrintOperationTest, ThreeCopiesAreThreeWholeDocumentsAndTheDefaultStays) {
    QtReportPrinter printer(PdfDialog(Pdf("report.pdf"), 3));
    PrintOperation operation(support, printer, messages, date);
    EXPECT_EQ(operation.Print(readings), 3);

    EXPECT_EQ(Files(), (QStringList{"report (2).pdf", "report (3).pdf", "report.pdf"}));
    for (const QString& name : Files()) {
        EXPECT_EQ(test::PdfPages(Pdf(name)), 1) << name.toStdString();
        EXPECT_EQ(test::TextLines(Pdf(name)), kReportText) << name.toStdString();
    }
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(support.systemDefault, "Office");
    EXPECT_FALSE(support.holding);
    EXPECT_EQ(printer.printer(), nullptr);  // released: the next dialog starts afresh
}

TEST_F(PrintOperationTest, ExtraCopiesNeverReplaceAnExistingFile) {
    QFile taken(Pdf("report (2).pdf"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.write("keep");
    taken.close();
    QtReportPrinter printer(PdfDialog(Pdf("report.pdf"), 2));
    PrintOperation operation(support, printer, messages, date);
    EXPECT_EQ(operation.Print(readings), 2);
    EXPECT_EQ(QFileInfo(Pdf("report (2).pdf")).size(), 4);
    EXPECT_EQ(test::TextLines(Pdf("report (2) (2).pdf")), kReportText);
}

// The words' positions in points: every line at its inch position on the page mapped to
// 8.5 x 11 inches, the lines one line spacing apart with the empty lines between them, and
// the columns on the stops every eight character cells under the headings.
TEST_F(PrintOperationTest, PositionsLinesAndColumns) {
    struct Case {
        QPageSize::PageSizeId page;
        const char* name;
    };
    for (const Case& c : {Case{QPageSize::Letter, "letter.pdf"}, Case{QPageSize::A4, "a4.pdf"}}) {
        SCOPED_TRACE(c.name);
        QtReportPrinter printer(PdfDialog(Pdf(c.name), 1, c.page));
        PrintOperation operation(support, printer, messages, date);
        ASSERT_EQ(operation.Print(readings), 1);

        const QSizeF paper = QPageSize(c.page).size(QPageSize::Point);
        const double xInch = paper.width() / kPageWidthInches;  // points per mapped inch
        const double yInch = paper.height() / kPageHeightInches;
        std::vector<test::PdfWord> words = test::PdfWords(Pdf(c.name));
        ASSERT_EQ(words.size(), 51u);
        // Rows by their tops; the line spacing from the title and the date line.
        std::map<int, std::vector<test::PdfWord>> rows;
        const double top = words[0].yMin;
        const double spacing = words[5].yMin - top;  // "Date" starts the second line
        ASSERT_EQ(words[5].text, "Date");
        EXPECT_NEAR(spacing, 12.0 * 1.1, 12.0 * 0.25);  // about 1.2 x the 12 points
        for (const test::PdfWord& w : words) {
            const double line = (w.yMin - top) / spacing;
            EXPECT_NEAR(line, std::round(line), 0.05) << w.text;
            rows[static_cast<int>(std::lround(line))].push_back(w);
        }
        std::vector<int> lineNumbers;
        for (const auto& [number, row] : rows) {
            lineNumbers.push_back(number + 1);
        }
        EXPECT_EQ(lineNumbers, (std::vector<int>{1, 2, 3, 4, 6, 7, 8, 10, 13}));
        EXPECT_NEAR(top, kTopInches * yInch, 3.0);  // the glyph box starts a little below

        const double left = kLeftInches * xInch;
        for (const auto& [number, row] : rows) {
            if (number == 5) {
                continue;  // the headings start with blanks: below
            }
            const double first = number == 7 || number == 9 ? kLabelInches * xInch : left;
            EXPECT_NEAR(row[0].xMin, first, 0.3) << row[0].text;
        }
        // The headings give the cell: "  2nd" puts its letters two cells into the first column.
        const std::vector<test::PdfWord>& heading = rows[5];
        ASSERT_EQ(heading.size(), 9u);
        const double cell = (heading[1].xMin - heading[0].xMin) / 8.0;
        EXPECT_NEAR(cell, 7.2, 0.3);  // a fixed-pitch 12-point font: about 10 characters an inch
        for (std::size_t k = 0; k < 8; ++k) {
            EXPECT_NEAR(heading[k].xMin, left + (8.0 * k + 2.0) * cell, 0.3) << heading[k].text;
        }
        EXPECT_NEAR(heading[8].xMin, left + 64.0 * cell, 0.3);
        // Thd row: every value at the start of its heading's column, the total under "Total".
        const std::vector<test::PdfWord>& thd = rows[7];
        ASSERT_EQ(thd.size(), 10u);
        for (std::size_t k = 1; k < thd.size(); ++k) {
            EXPECT_NEAR(thd[k].xMin, left + 8.0 * (k - 1) * cell, 0.3) << thd[k].text;
        }
        // dB row: "-40.00" and "-76.48" at their columns' starts, each "N/A" one blank in.
        const std::vector<test::PdfWord>& db = rows[9];
        ASSERT_EQ(db.size(), 9u);
        EXPECT_EQ(db[1].text, "-40.00");
        EXPECT_NEAR(db[1].xMin, left, 0.3);
        EXPECT_NEAR(db[2].xMin, left + 8.0 * cell, 0.3);
        for (std::size_t k = 3; k < db.size(); ++k) {
            EXPECT_EQ(db[k].text, "N/A");
            EXPECT_NEAR(db[k].xMin, left + (8.0 * (k - 1) + 1.0) * cell, 0.3) << k;
        }
    }
}

TEST_F(PrintOperationTest, CancelPrintsNothingAndHoldsNothing) {
    QtReportPrinter printer([this](QPrinter& chosen) {
        chosen.setOutputFormat(QPrinter::PdfFormat);
        chosen.setOutputFileName(Pdf("report.pdf"));
        support.systemDefault = "Print to File";  // a dialog that changed it, then cancelled
        return false;
    });
    PrintOperation operation(support, printer, messages, date);
    EXPECT_EQ(operation.Print(readings), 0);
    EXPECT_TRUE(Files().isEmpty());
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(support.saves, 1);
    EXPECT_EQ(support.forgets, 1);
    EXPECT_EQ(support.restores, 0);
    EXPECT_FALSE(support.holding);
    EXPECT_EQ(printer.printer(), nullptr);
}

TEST_F(PrintOperationTest, ADocumentThatCannotStartIsAPrinterErrorAndTheRestoreStillRuns) {
    QtReportPrinter printer(PdfDialog(Pdf("no such folder/report.pdf"), 2));
    PrintOperation operation(support, printer, messages, date);
    EXPECT_EQ(operation.Print(readings), 0);
    EXPECT_EQ(messages.shown, (std::vector<std::string>{"Printer Error.", "Printer Error."}));
    EXPECT_EQ(messages.icons[0], MessageIcon::kInformation);
    EXPECT_TRUE(Files().isEmpty());
    EXPECT_EQ(support.systemDefault, "Office");
    EXPECT_EQ(support.restores, 1);
}

// A printer whose second copy fails in the middle of its page.
struct FailingPrinter : ReportPrinter {
    int copiesChosen = 3;
    int failingCopy = 2;
    std::vector<test::RecordingSurface> documents;
    bool released = false;
    bool ShowPrintDialog() override { return true; }
    int copies() const override { return copiesChosen; }
    bool PrintDocument(int copy, const std::function<bool(ReportSurface&)>& write) override {
        documents.emplace_back();
        documents.back().failAt = copy == failingCopy ? 10 : 0;
        return write(documents.back());
    }
    void Release() override { released = true; }
};

TEST_F(PrintOperationTest, APageFailingMidwayEndsThatCopyOnly) {
    FailingPrinter printer;
    PrintOperation operation(support, printer, messages, date);
    EXPECT_EQ(operation.Print(readings), 2);
    EXPECT_EQ(messages.shown, std::vector<std::string>{"Printer Error."});
    ASSERT_EQ(printer.documents.size(), 3u);
    EXPECT_EQ(printer.documents[0].lines.size(), 14u);
    EXPECT_EQ(printer.documents[1].lines.size(), 6u);  // the heading row and after: not written
    EXPECT_EQ(printer.documents[1].calls, 10);
    EXPECT_EQ(printer.documents[2].lines.size(), 14u);
    EXPECT_EQ(support.restores, 1);
    EXPECT_TRUE(printer.released);
}

TEST_F(PrintOperationTest, NoDefaultPrinterStillPrints) {
    support.systemDefault.clear();
    QtReportPrinter printer(PdfDialog(Pdf("report.pdf"), 1));
    PrintOperation operation(support, printer, messages, date);
    EXPECT_EQ(operation.Print(readings), 1);
    EXPECT_EQ(test::TextLines(Pdf("report.pdf")), kReportText);
}

TEST(ReportFont, TwelvePointsFixedPitch) {
    const QFont font = ReportFont();
    const QFontInfo info(font);
    EXPECT_TRUE(info.fixedPitch()) << info.family().toStdString();
    EXPECT_DOUBLE_EQ(info.pointSizeF(), 12.0);
    std::printf("report font: %s\n", info.family().toStdString().c_str());
}

TEST(CopyFileName, CopiesBesideTheChosenFile) {
    QTemporaryDir dir;
    const QString chosen = QDir(dir.path()).filePath("a.b.pdf");
    EXPECT_EQ(CopyFileName(chosen, 1), chosen);
    EXPECT_EQ(CopyFileName(chosen, 2), QDir(dir.path()).filePath("a.b (2).pdf"));
    EXPECT_EQ(CopyFileName(QDir(dir.path()).filePath("plain"), 3), QDir(dir.path()).filePath("plain (3)"));
}

// Renders the page for a look (report-page.png in the test's working folder) and checks that
// it carries ink where the text is.
TEST_F(PrintOperationTest, RendersToAnImage) {
    readings.db[2] = "00.00";
    QtReportPrinter printer(PdfDialog(Pdf("report.pdf"), 1));
    PrintOperation operation(support, printer, messages, date);
    ASSERT_EQ(operation.Print(readings), 1);
    const QString png = test::RenderPage(Pdf("report.pdf"), QDir::current().filePath("report-page"), 100);
    ASSERT_FALSE(png.isEmpty());
    const QImage image(png);
    EXPECT_EQ(image.width(), 850);
    EXPECT_EQ(image.height(), 1100);
    int dark = 0;
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 850; ++x) {
            dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        }
    }
    EXPECT_GT(dark, 1000);
}

}  // namespace
}  // namespace qm::report
