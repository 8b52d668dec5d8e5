// The main window's menus on the offscreen platform: Print by the tab shown, the questions
// before opening a page, the mnemonics, the system mixer and the help pages.

#include <gtest/gtest.h>
#include <map>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <memory>
#include <vector>

#include "MainWindowTest.h"
#include "TestSupport.h"
#include "app/controls/LampWidget.h"
#include "app/meter/MeterPage.h"
#include "app/window/HelpPages.h"
#include "app/window/HelpWindow.h"
#include "app/window/MainWindow.h"
#include "settings/MemorySettingsStore.h"

namespace qm::app {
namespace {

TEST_F(MainWindowTest, PrintFollowsTheMeterTab) {
    auto w = Open();
    auto* print = w->findChild<QAction*>("mnuPrint");
    ASSERT_NE(print, nullptr);
    EXPECT_FALSE(print->isEnabled());  // nothing to print with yet
    int printed = 0;
    w->SetPrintHandler([&] { ++printed; });
    EXPECT_TRUE(print->isEnabled());
    w->TabStrip1()->setCurrentIndex(1);
    EXPECT_FALSE(print->isEnabled());
    w->TabStrip1()->setCurrentIndex(0);
    EXPECT_TRUE(print->isEnabled());
    print->trigger();
    EXPECT_EQ(printed, 1);
}

TEST_F(MainWindowTest, InternetQuestionsAnsweredNoOpenNothing) {
    auto w = Open();
    for (const char* item : {"mnuCheckVersion", "mnuemail"}) {
        messages.shown.clear();
        messages.answers = {MessageAnswer::kNo};
        w->findChild<QAction*>(item)->trigger();
        ASSERT_EQ(messages.shown.size(), 1u) << item;
        EXPECT_EQ(messages.shown[0].buttons, MessageButtons::kYesNo);
        EXPECT_TRUE(opened.empty());
    }
    EXPECT_EQ(messages.shown[0].text, "You must be connected to the Internet to continue.\r\rContinue ?");
}

TEST_F(MainWindowTest, SelectSoundCardsShowsStopped) {
    auto w = Open();
    w->findChild<QAction*>("mnuSelectCard")->trigger();
    for (const char* name : {"lblInput", "lblOutput", "lblSampleRate"}) {
        EXPECT_EQ(Get<QLabel>(*w, name)->text(), "Stopped") << name;
    }
}

TEST_F(MainWindowTest, NoTwoEntriesOfAMenuShareAMnemonic) {
    auto w = Open();
    const QList<QMenu*> menus = w->findChildren<QMenu*>();
    ASSERT_FALSE(menus.isEmpty());
    for (const QMenu* menu : menus) {
        std::map<QChar, QString> taken;
        for (const QAction* action : menu->actions()) {
            const QString text = QString(action->text()).replace("&&", "");
            const qsizetype amp = text.indexOf('&');
            if (amp < 0 || amp + 1 >= text.size()) {
                continue;
            }
            const QChar key = text.at(amp + 1).toLower();
            EXPECT_TRUE(taken.emplace(key, text).second)
                << menu->title().toStdString() << ": \"" << text.toStdString() << "\" and \""
                << taken[key].toStdString() << "\" share " << QString(key).toStdString();
        }
    }
}

TEST_F(MainWindowTest, SystemMixerStartsWithAnArgumentList) {
    auto w = Open(6);
    w->findChild<QAction*>("mnuPlayControl")->trigger();
    w->findChild<QAction*>("mnuInputControl")->trigger();
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0], (QStringList{"pavucontrol", "--tab=3"}));
    EXPECT_EQ(started[1], (QStringList{"pavucontrol", "--tab=4"}));
}

TEST_F(MainWindowTest, HelpContentsOpensTheIndexPage) {
    auto w = Open();
    w->findChild<QAction*>("mnuHelpContents")->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].startsWith("file://"));
    EXPECT_TRUE(opened[0].endsWith("/help/index.html"));
}

// Without a browser the pages show in the program's own window: the contents first, a link
// followed to another page, an anchor of a help context, Back; no message that nothing could
// open them. A dialog's help while that dialog is open comes in a window it owns.
TEST_F(MainWindowTest, WithoutABrowserHelpShowsInTheProgramsOwnWindow) {
    browser = false;
    auto w = Open();
    w->show();
    w->findChild<QAction*>("mnuHelpContents")->trigger();
    ASSERT_EQ(opened.size(), 1u) << "the browser is asked first";
    auto* help = dynamic_cast<HelpWindow*>(w->findChild<QWidget*>("frmHelp"));
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text;
    QTextBrowser* pages = help->browser();
    EXPECT_EQ(pages->source().fileName(), "index.html");
    EXPECT_TRUE(pages->toPlainText().contains("Fatal sound card error")) << "the contents page's text";
    EXPECT_TRUE(help->windowTitle().contains("Quillon Meter")) << help->windowTitle().toStdString();

    // A link of the contents page, as the page names it, followed within the window.
    pages->setSource(QUrl("error.html"));
    EXPECT_EQ(pages->source().fileName(), "error.html");
    EXPECT_TRUE(pages->toPlainText().contains("Select New Sound Devices"));
    EXPECT_TRUE(help->findChild<QPushButton*>("cmdHelpBack")->isEnabled());
    help->findChild<QPushButton*>("cmdHelpBack")->click();
    EXPECT_EQ(pages->source().fileName(), "index.html");

    // A help context's page at its anchor, far down its page: scrolled to it.
    help->resize(500, 300);
    QApplication::processEvents();
    w->ShowHelp(kHelpContextCalibration);
    EXPECT_EQ(pages->source().fileName(), "imd.html");
    EXPECT_EQ(pages->source().fragment(), "calibration");
    QApplication::processEvents();
    EXPECT_GT(pages->verticalScrollBar()->value(), 0);
    EXPECT_EQ(w->findChildren<QWidget*>("frmHelp").size(), 1) << "one window, the page changed";

    if (const QByteArray shots = qgetenv("QM_SCREENSHOT_DIR"); !shots.isEmpty()) {
        help->grab().save(QString::fromUtf8(shots) + "/help-window.png");
    }
    help->close();

    // From a modal dialog: a window of that dialog's, so that it takes input while the
    // dialog is open.
    bool seen = false;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        buttons->button(QDialogButtonBox::Help)->click();
        auto* own = dynamic_cast<HelpWindow*>(dialog->findChild<QWidget*>("frmHelp"));
        ASSERT_NE(own, nullptr);
        EXPECT_TRUE(own->isVisible());
        EXPECT_EQ(own->browser()->source().fragment(), "calibration");
        seen = true;
        dialog->close();
    });
    w->ShowCalibrationDialog();
    EXPECT_TRUE(seen);

    // With a browser: the browser, and no window of the program's.
    browser = true;
    w->findChild<QAction*>("mnuHelpContents")->trigger();
    EXPECT_FALSE(help->isVisible());
    EXPECT_EQ(opened.size(), 4u);
}

}  // namespace
}  // namespace qm::app
