// The running devices fail (a sound server that died): after the fatal error window the main
// window says the sound has stopped, names no device and shows no level or reading from
// before; when the devices run again, all of it comes back.

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "CardWindowTest.h"
#include "app/meter/MeterPage.h"
#include "app/window/MainWindow.h"
#include "audio/NotificationHub.h"

namespace qm::app {
namespace {

class SoundStoppedTest : public test::CardWindowTest {
  protected:
    template <typename T>
    static T* Child(frmMain& w, const char* name) {
        auto* child = w.findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
};

TEST_F(SoundStoppedTest, AfterTheDevicesFailTheWindowShowsNothingStaleUntilTheyRunAgain) {
    // A loud input: the level bar full and a level caption, as a server that died leaves them.
    auto w = Open(audio::ParseLoopbackModel("20,-80,-90,-100,0,0,0"));
    w->show();
    w->findChild<QPushButton*>("Command1")->click();
    Run(w.get(), 2 * 19);
    w->RefreshDisplay();
    auto* level = Child<QProgressBar>(*w, "prgADC");
    ASSERT_GT(level->value(), 0);
    const QString input = Child<QLabel>(*w, "lblInput")->text();
    ASSERT_NE(input, "Stopped");
    ASSERT_NE(Child<QLabel>(*w, "lblStdLeftDbfs")->text(), "-");
    EXPECT_FALSE(Child<QLabel>(*w, "lblSoundStopped")->isVisible());

    hub->PostFailure(-1, "the sound server went away");
    hub->DispatchPending();  // the failure reaches the streams in the window's thread
    QApplication::processEvents();
    for (const char* name : {"lblInput", "lblOutput", "lblSampleRate"}) {
        EXPECT_EQ(Child<QLabel>(*w, name)->text(), "Stopped") << name;
    }
    EXPECT_TRUE(Child<QLabel>(*w, "lblSampleFormat")->text().isEmpty());
    EXPECT_EQ(level->value(), 0);
    EXPECT_EQ(Child<QProgressBar>(*w, "prgDAC")->value(), 0);
    EXPECT_EQ(Child<QLabel>(*w, "LblLevel")->text(), "-");
    EXPECT_FALSE(w->meterPage().locked());
    for (const char* name : {"lblThd", "lbltest_0", "lblDb_7", "lblStdLeftHz", "lblStdLeftDbfs",
                             "lblStdRightDbfs", "lblStdRightThdn"}) {
        EXPECT_EQ(Child<QLabel>(*w, name)->text(), "-") << name;
    }
    auto* stopped = Child<QLabel>(*w, "lblSoundStopped");
    EXPECT_TRUE(stopped->isVisible());
    EXPECT_TRUE(stopped->text().startsWith("The sound has stopped")) << stopped->text().toStdString();
    if (const QByteArray shots = qgetenv("QM_SCREENSHOT_DIR"); !shots.isEmpty()) {
        w->grab().save(QString::fromUtf8(shots) + "/main-window-sound-stopped.png");
    }

    // The devices opened again: their names and the levels are back, the note gone.
    ASSERT_TRUE(w->streams()->ReStart());
    Run(w.get(), 2 * 19);
    w->RefreshDisplay();
    EXPECT_EQ(Child<QLabel>(*w, "lblInput")->text(), input);
    EXPECT_FALSE(stopped->isVisible());
    EXPECT_GT(level->value(), 0);
    w->close();
}

}  // namespace
}  // namespace qm::app
