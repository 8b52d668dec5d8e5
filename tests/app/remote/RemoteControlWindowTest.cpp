// Setup > Remote Control... on the real widgets of the main window (QTest, offscreen): turning
// the interface on at a port answers a real client and shows "Remote: 127.0.0.1:PORT" in the
// main window, the choice is stored and taken at the next start, a port in use keeps the dialog
// open with a message, and turning it off closes the port.

#include <gtest/gtest.h>

#include <cstdlib>

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include "CardWindowTest.h"
#include "app/remote/RemoteControl.h"
#include "app/remote/RemoteControlDialog.h"

namespace qm::app {
namespace {

class RemoteControlWindowTest : public test::CardWindowTest {
  protected:
    // A port nothing listens at now.
    static int FreePort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        return probe.serverPort();
    }

    // Opens the dialog through the menu; `act` sets it while it is shown, then it is closed.
    void UseDialog(frmMain& window, const std::function<void(RemoteControlDialog&)>& act) {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = dynamic_cast<RemoteControlDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            seen = true;
            act(*dialog);
            if (dialog->isVisible()) {
                dialog->reject();
            }
        });
        window.findChild<QAction*>("mnuRemoteControl")->trigger();
        EXPECT_TRUE(seen);
    }

    static void Choose(RemoteControlDialog& dialog, bool enabled, int port) {
        dialog.chkRemoteEnabled()->setChecked(enabled);
        dialog.txtRemotePort()->setValue(port);
        QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                          Qt::LeftButton);
    }

    // The status of GET status with the token of the token file; 0 without an answer.
    int GetStatus(int port) {
        QFile file(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/quillonmeter/api-token");
        const QByteArray token = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(QString("http://127.0.0.1:%1/api/v1/status").arg(port)));
        request.setRawHeader("Authorization", "Bearer " + token);
        QNetworkReply* reply = network.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        delete reply;
        return status;
    }

    static QString StatusLine(frmMain& window) {
        auto* label = window.findChild<QLabel*>("lblRemote");
        // The window is not shown offscreen: whether the label would show with it.
        return label != nullptr && !label->isHidden() ? label->text() : QString();
    }
};

TEST_F(RemoteControlWindowTest, TurnedOnItAnswersAndShowsItsPortTurnedOffItIsGone) {
    auto window = Open();
    RemoteControl control(*window, store, messages);
    control.AddMenuItem();
    control.StartFromSettings();
    EXPECT_FALSE(control.remote().listening()) << "off by default";
    const int port = FreePort();
    UseDialog(*window, [&](RemoteControlDialog& dialog) {
        EXPECT_FALSE(dialog.chkRemoteEnabled()->isChecked());
        EXPECT_FALSE(dialog.txtRemotePort()->isEnabled());
        Choose(dialog, true, port);
        EXPECT_FALSE(dialog.isVisible());
    });
    EXPECT_EQ(StatusLine(*window), QString("Remote: 127.0.0.1:%1").arg(port));
    EXPECT_EQ(GetStatus(port), 200);
    EXPECT_EQ(test::Stored(store, "Settings", "Remote Control"), "1");
    EXPECT_EQ(test::Stored(store, "Settings", "Remote Control Port"), std::to_string(port));

    window->resize(window->sizeHint());
    window->grab().save(QString::fromStdString(::testing::TempDir()) + "remote-status-line.png");
    UseDialog(*window, [&](RemoteControlDialog& dialog) {
        EXPECT_TRUE(dialog.chkRemoteEnabled()->isChecked());
        EXPECT_EQ(dialog.txtRemotePort()->value(), port);
        EXPECT_TRUE(dialog.findChild<QLabel*>("lblRemoteState")->text().contains("api-token"));
        // Plain OK and Cancel, whatever the style would give the standard buttons.
        for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
            EXPECT_TRUE(button->icon().isNull()) << button->text().toStdString();
        }
        dialog.grab().save(QString::fromStdString(::testing::TempDir()) + "remote-control-dialog.png");
        Choose(dialog, false, port);
    });
    EXPECT_TRUE(StatusLine(*window).isEmpty());
    EXPECT_EQ(GetStatus(port), 0);
    EXPECT_EQ(test::Stored(store, "Settings", "Remote Control"), "0");
}

TEST_F(RemoteControlWindowTest, TheStoredChoiceListensAtTheNextStart) {
    const int port = FreePort();
    store.SaveSetting("Settings", "Remote Control", "1");
    store.SaveSetting("Settings", "Remote Control Port", std::to_string(port));
    auto window = Open();
    RemoteControl control(*window, store, messages);
    control.StartFromSettings();
    EXPECT_TRUE(control.remote().listening());
    EXPECT_EQ(StatusLine(*window), QString("Remote: 127.0.0.1:%1").arg(port));
    EXPECT_EQ(GetStatus(port), 200);
}

// Listening for this run alone (as --serve starts it): the dialog shows it listening, and OK
// without a change leaves it listening and stores nothing.
TEST_F(RemoteControlWindowTest, ARunsOwnListenerShowsAsListeningAndOkKeepsIt) {
    auto window = Open();
    RemoteControl control(*window, store, messages);
    control.AddMenuItem();
    const int port = FreePort();
    std::string error;
    ASSERT_TRUE(control.Start(port, error)) << error;
    UseDialog(*window, [&](RemoteControlDialog& dialog) {
        EXPECT_TRUE(dialog.chkRemoteEnabled()->isChecked());
        EXPECT_EQ(dialog.txtRemotePort()->value(), port);
        QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                          Qt::LeftButton);
    });
    EXPECT_TRUE(control.remote().listening());
    EXPECT_EQ(GetStatus(port), 200);
    EXPECT_FALSE(test::Has(store, "Settings", "Remote Control"));
}

// The item it adds to the Setup menu has a key of its own there: none of the menu's items
// shares its mnemonic.
TEST_F(RemoteControlWindowTest, ItsMenuItemsKeyIsItsOwnInTheSetupMenu) {
    auto window = Open();
    RemoteControl control(*window, store, messages);
    control.AddMenuItem();
    auto* setup = window->findChild<QMenu*>("mnuSetup");
    ASSERT_NE(setup, nullptr);
    QString remoteKey;
    QStringList others;
    for (const QAction* action : setup->actions()) {
        const QString text = QString(action->text()).replace("&&", "");
        const qsizetype amp = text.indexOf('&');
        if (amp < 0 || amp + 1 >= text.size()) {
            continue;
        }
        const QString key = text.mid(amp + 1, 1).toLower();
        if (action->objectName() == "mnuRemoteControl") {
            remoteKey = key;
        } else {
            others << key;
        }
    }
    ASSERT_FALSE(remoteKey.isEmpty());
    EXPECT_FALSE(others.contains(remoteKey)) << remoteKey.toStdString();
}

// A stored port that is no port is said in the status line (and on standard error), without a
// message box that would hold the start-up, and nothing listens: not the default port either.
TEST_F(RemoteControlWindowTest, AStoredPortThatIsNoPortIsSaidAndNothingListens) {
    for (const char* stored : {"abc", "65536", "0", "-1", "", "80 80"}) {
        SCOPED_TRACE(stored);
        store.SaveSetting("Settings", "Remote Control", "1");
        store.SaveSetting("Settings", "Remote Control Port", stored);
        auto window = Open();
        RemoteControl control(*window, store, messages);
        control.StartFromSettings();
        EXPECT_FALSE(control.remote().listening());
        EXPECT_TRUE(messages.shown.empty());
        EXPECT_EQ(StatusLine(*window), QString("Remote control off: the stored port \"%1\" is not a port "
                                               "number from 1 to 65535")
                                           .arg(stored));
        if (const char* folder = std::getenv("QM_SCREENSHOT_DIR"); folder != nullptr && stored[0] == 'a') {
            window->show();
            QCoreApplication::processEvents();
            window->grab().save(QString(folder) + "/remote-port-refused.png");
            window->hide();
        }
    }
}

TEST_F(RemoteControlWindowTest, APortInUseKeepsTheDialogOpenWithAMessage) {
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost));
    auto window = Open();
    RemoteControl control(*window, store, messages);
    control.AddMenuItem();
    UseDialog(*window, [&](RemoteControlDialog& dialog) {
        Choose(dialog, true, taken.serverPort());
        EXPECT_TRUE(dialog.isVisible());
    });
    ASSERT_FALSE(messages.shown.empty());
    EXPECT_NE(messages.shown.back().text.find("cannot listen"), std::string::npos);
    EXPECT_FALSE(control.remote().listening());
    EXPECT_EQ(test::Stored(store, "Settings", "Remote Control"), "<none>");
}

}  // namespace
}  // namespace qm::app
