// The print operation against a CUPS scheduler of the test's own: two raw queues, A the
// default. The print dialog of these tests chooses queue B and, as some platforms' dialogs
// do, makes it the user's default; the operation must leave A the default. Where cupsd is
// missing or cannot start here, the tests are skipped (the fake printer support of
// PrintOperationTest covers the operation then).
#include <gtest/gtest.h>

#include <QPrinter>
#include <QProcess>

#include "FakePrinterSupport.h"
#include "PdfText.h"
#include "PrivateCups.h"
#include "ReportTestSupport.h"
#include "report/CupsPrinterSupport.h"
#include "report/PrintOperation.h"
#include "report/QtReportPrinter.h"

namespace qm::report {
namespace {

class CupsPrintTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        cups = new test::PrivateCups;
        if (!cups->Start(why) || !cups->AddQueue("QmTestA", true) || !cups->AddQueue("QmTestB", false)) {
            if (why.isEmpty()) {
                why = "lpadmin cannot add the queues";
            }
            delete cups;
            cups = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete cups;
        cups = nullptr;
    }
    void SetUp() override {
        if (cups == nullptr) {
            GTEST_SKIP() << "no CUPS test scheduler: " << why.toStdString();
        }
    }

    // Chooses queue B with `copies` copies and makes B the user's default, as lpoptions -d
    // does; returns `accept`.
    QtReportPrinter::Dialog ChooseB(int copies, bool accept) {
        return [this, copies, accept](QPrinter& printer) {
            printer.setPrinterName("QmTestB");
            printer.setCopyCount(copies);
            cups->Tool("lpoptions", {"-d", "QmTestB"});
            defaultDuringDialog = CupsPrinterSupport::DefaultPrinter();
            return accept;
        };
    }

    static inline test::PrivateCups* cups = nullptr;
    static inline QString why;
    CupsPrinterSupport support;
    test::Messages messages;
    test::FixedReadings readings;
    std::string defaultDuringDialog;
    PrintOperation::DateText date = [] { return std::string("Dec 08, 2026"); };
};

TEST_F(CupsPrintTest, ReadsTheServersDefault) {
    EXPECT_EQ(CupsPrinterSupport::DefaultPrinter(), "QmTestA");
}

TEST_F(CupsPrintTest, ThreeCopiesOnAnotherQueueAreThreeJobsAndTheDefaultStays) {
    const qsizetype before = cups->CompletedJobs("QmTestB").size();
    QtReportPrinter printer(ChooseB(3, true));
    PrintOperation operation(support, printer, messages, date);
    EXPECT_EQ(operation.Print(readings), 3);
    EXPECT_EQ(defaultDuringDialog, "QmTestB");  // the dialog did change it
    EXPECT_EQ(CupsPrinterSupport::DefaultPrinter(), "QmTestA");
    EXPECT_TRUE(cups->Tool("lpstat", {"-d"}).contains("QmTestA"));
    EXPECT_TRUE(messages.shown.empty());

    ASSERT_TRUE(cups->WaitForJobs("QmTestB", static_cast<int>(before) + 3, 20000));
    const QStringList jobs = cups->CompletedJobs("QmTestB");
    EXPECT_EQ(jobs.size(), before + 3);
    EXPECT_TRUE(cups->CompletedJobs("QmTestA").isEmpty());
    for (qsizetype i = before; i < jobs.size(); ++i) {
        // Each job one whole report, printed once: the printer was not asked for copies.
        const QString document = cups->JobDocument(jobs[i]);
        EXPECT_EQ(test::PdfPages(document), 1) << jobs[i].toStdString();
        EXPECT_EQ(cups->JobCopies(jobs[i]), 1) << jobs[i].toStdString();
        EXPECT_EQ(test::TextLines(document), test::FixedReportText("Dec 08, 2026")) << jobs[i].toStdString();
    }
}

TEST_F(CupsPrintTest, CancelSendsNoJobAndChangesNoDefault) {
    const qsizetype before = cups->CompletedJobs("QmTestB").size();
    cups->Tool("lpoptions", {"-d", "QmTestA"});
    QtReportPrinter printer([](QPrinter& chosen) {
        chosen.setPrinterName("QmTestB");
        return false;
    });
    PrintOperation operation(support, printer, messages, date);
    EXPECT_EQ(operation.Print(readings), 0);
    EXPECT_EQ(CupsPrinterSupport::DefaultPrinter(), "QmTestA");
    EXPECT_EQ(cups->CompletedJobs("QmTestB").size(), before);
    EXPECT_TRUE(cups->Tool("lpstat", {"-o"}).trimmed().isEmpty());  // nothing queued either
}

}  // namespace
}  // namespace qm::report
