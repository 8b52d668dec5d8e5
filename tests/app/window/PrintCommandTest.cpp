// The Print command in the program's main window, as the program connects it: cmdPrint on
// the meter page, File > Print pressing it, the platform's print dialog and the PDF it
// leads to. Real widgets on the offscreen platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <memory>

#include "PdfText.h"
#include "TestSupport.h"
#include "app/meter/MeterPage.h"
#include "app/window/MainWindow.h"
#include "app/window/PrintCommand.h"
#include "report/ReportLines.h"
#include "settings/MemorySettingsStore.h"

namespace qm::app {
namespace {

// Each test gets a fresh window over an in-memory store and a temporary folder. Members are
// destroyed in reverse order, so the command goes before the window it refers to, and the window
// before the store and messages whose addresses it was given.
class PrintCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::App();
        // No print system of the machine is asked or changed by these tests.
        setenv("CUPS_SERVER", QDir(dir.path()).filePath("no-cups.sock").toLocal8Bit().constData(), 1);
        // The services hold addresses of fixture members, so they are filled in before the window
        // is built from them.
        services.store = &store;
        services.messages = &messages;
        window = std::make_unique<frmMain>(services);
    }

    // The program's order: the command is connected, then the window loads.
    void Load(report::QtReportPrinter::Dialog dialog) {
        // The callback takes the place of the print dialog: it sets up the printer and returns
        // true to print or false to cancel. An empty one leaves the platform's own dialog in use.
        command = std::make_unique<PrintCommand>(*window, messages, std::move(dialog));
        // A failed ASSERT here leaves Load but not the test that called it.
        ASSERT_TRUE(window->Form_Load());
    }

    QString Pdf() const { return QDir(dir.path()).filePath("meter.pdf"); }

    QTemporaryDir dir;
    settings::MemorySettingsStore store;
    test::RecordingMessages messages;
    MainWindowServices services;
    std::unique_ptr<frmMain> window;
    std::unique_ptr<PrintCommand> command;
};

TEST_F(PrintCommandTest, MenuEntryPressesThePrintButtonOnTheMeterTabOnly) {
    Load([this](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(Pdf());
        return true;
    });
    auto* print = window->findChild<QAction*>("mnuPrint");
    auto* button = window->meterPage().findChild<QPushButton*>("cmdPrint");
    ASSERT_NE(print, nullptr);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button, window->meterPage().cmdPrint());
    EXPECT_EQ(button->text(), "&Print");
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(window->TabStrip1()->currentIndex(), 0);
    EXPECT_TRUE(print->isEnabled());
    // The entry's enabled state follows the current tab in both directions, so it is checked on
    // leaving the meter tab and again on returning.
    window->TabStrip1()->setCurrentIndex(1);
    EXPECT_FALSE(print->isEnabled());
    window->TabStrip1()->setCurrentIndex(0);
    EXPECT_TRUE(print->isEnabled());

    // The captions are set by hand, with no measurement running, so the printed lines can be
    // compared word for word.
    window->meterPage().SetTxtFreqText("1000");
    window->meterPage().SetLblLevelCaption("42");
    window->meterPage().SetLbltestCaption(0, "0.0123");
    window->meterPage().SetLblDbCaption(0, "-40.00");
    window->meterPage().SetLblThdCaption("0.0123");
    // The spy proves that the menu entry goes through the button instead of printing by a path of
    // its own.
    QSignalSpy pressed(button, &QPushButton::clicked);
    print->trigger();
    EXPECT_EQ(pressed.count(), 1);
    const std::vector<std::string> text = report::test::TextLines(Pdf());
    // Stops here on a wrong line count, because the lines below are picked by index.
    ASSERT_EQ(text.size(), 9u);
    EXPECT_EQ(text[1], "Date : " + report::TodayText());
    EXPECT_EQ(text[2], "Frequency : 1000 Hz");
    EXPECT_EQ(text[3], "ADC/DAC Level: 42");
    // Just the first harmonic's caption was set, so the others print as 0, and the last column
    // repeats the total from SetLblThdCaption.
    EXPECT_EQ(text[6], "Thd 0.0123 0 0 0 0 0 0 0 0.0123");
    EXPECT_EQ(text[7], "dB -40.00 0 0 0 0 0 0 0");
    EXPECT_TRUE(messages.shown.empty());

    const QImage shot = window->grab().toImage();
    shot.save(QDir::current().filePath("meter-page-print.png"));
}

TEST_F(PrintCommandTest, StoredGeneratorTabStartsWithPrintDisabled) {
    // Saved before Load, so that the window finds the stored tab while loading.
    store.SaveSetting("Windows", "LastTab", "1");
    Load([](QPrinter&) { return false; });
    EXPECT_EQ(window->TabStrip1()->currentIndex(), 1);
    EXPECT_FALSE(window->findChild<QAction*>("mnuPrint")->isEnabled());
}

// The platform's print dialog opens over the window; cancelling it prints nothing.
TEST_F(PrintCommandTest, CancelInThePrintDialogPrintsNothing) {
    Load({});
    bool sawDialog = false;
    // The click further down blocks inside the dialog's own event loop. A timer started beforehand
    // still fires there and can work the dialog from within.
    auto* watcher = new QTimer(window.get());
    QObject::connect(watcher, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        // The dialog is not up yet, so the next tick looks again.
        if (dialog == nullptr) {
            return;
        }
        sawDialog = true;
        watcher->stop();
        dialog->grab().save(QDir::current().filePath("print-dialog.png"));
        dialog->reject();
    });
    watcher->start(20);
    QTimer::singleShot(10000, [&] {
        if (auto* open = QApplication::activeModalWidget()) {
            open->close();  // never hang the test
        }
    });
    // Returns once the dialog is closed, so the checks below see the final state.
    window->meterPage().cmdPrint()->click();
    EXPECT_TRUE(sawDialog);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(messages.shown.empty());
}

}  // namespace
}  // namespace qm::app
