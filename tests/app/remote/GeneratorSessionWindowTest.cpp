// The generator page as the instrument session's view, on the real widgets of a window on the
// built-in card: what a request plays shows on the page (whole hertz on the sliders, the exact
// frequency in the tone table and in the readings), the person's buttons stop it, a pair and a
// choice of stored signals play without filling the memory, and a measurement that holds the
// instrument refuses a request with its name.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "CardWindowTest.h"
#include "app/generatorpage/GeneratorPage.h"
#include "app/meter/MeterPage.h"
#include "app/meter/StandardReadingsFrame.h"
#include "app/remote/WindowRemote.h"
#include "app/sweep/MeasurementSweepSession.h"
#include "app/window/MainWindow.h"
#include "audio/LoopbackSoundCard.h"
#include "engine/StandardReadingsFeed.h"
#include "measure/SweepPlan.h"
#include "requests/GeneratorRequest.h"
#include "support/StrictJson.h"

namespace qm::app {
namespace {

class GeneratorSessionWindowTest : public test::CardWindowTest {
  protected:
    RemoteReply Put(WindowRemote& remote, const char* body) {
        return remote.PutGenerator(measure::ReadGeneratorRequest(qm::test::ParseStrictJson(body), ""));
    }
    template <typename T>
    static T* Find(frmMain& w, const char* name) {
        T* found = w.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
};

TEST_F(GeneratorSessionWindowTest, ThePageShowsWhatARequestPlaysAndItsButtonsStopIt) {
    auto w = Open(audio::ParseLoopbackModel("0,-400,-400,-400,0,0,0"));
    WindowRemote remote(*w);
    const RemoteReply set = Put(remote, R"({"tones": [{"type": "triangle", "start": 1000.4}], "level": -6,
                                            "dither": true, "running": true})");
    ASSERT_EQ(set.status, 200) << set.json;
    const nlohmann::json state = qm::test::ParseStrictJson(set.json);
    EXPECT_EQ(state.at("tones").at(0).at("start"), 1000.4);
    EXPECT_EQ(state.at("tones").at(0).at("type"), "triangle");
    EXPECT_EQ(w->toneGenerator().tones[0].frequency, 1000.4);     // what plays
    EXPECT_EQ(Find<QSlider>(*w, "sldStartFreq")->value(), 1000);  // what the slider can show
    EXPECT_EQ(Find<QLineEdit>(*w, "txtGenFreq")->text(), "1000");
    EXPECT_EQ(Find<QComboBox>(*w, "cmbType")->currentIndex(), 2);
    EXPECT_EQ(Find<QSlider>(*w, "sldLevel")->value(), -600);
    EXPECT_EQ(Find<QLabel>(*w, "lblGenLevel")->text(), "-6.00 dB");
    EXPECT_TRUE(Find<QAction>(*w, "mnuDither")->isChecked());
    EXPECT_EQ(store.GetSetting("Signal Generator", "Level", ""), "-600");
    QPushButton* current = w->generatorPage().command1();
    EXPECT_EQ(current->text(), "Stop Current");
    EXPECT_FALSE(Find<QPushButton>(*w, "cmdGenAdd")->isEnabled());  // as while the current signal plays

    // Stop Current, pressed by the person, stops it; "running" alone plays it again, exactly.
    QTest::mouseClick(current, Qt::LeftButton);
    EXPECT_FALSE(w->toneGenerator().generatorRunning);
    EXPECT_EQ(current->text(), "Start Current");
    EXPECT_EQ(Put(remote, R"({"running": true})").status, 200);
    EXPECT_EQ(w->toneGenerator().tones[0].frequency, 1000.4);
    EXPECT_EQ(current->text(), "Stop Current");

    // The meter reads the tone that plays, not the slider's 1000 Hz.
    ASSERT_EQ(Put(remote, R"({"tones": [{"start": 1000.4}]})").status, 200);
    Run(w.get(), 6 * 19);
    const engine::StandardReadingsFeed& feed = w->meterPage().standardReadings().feed();
    ASSERT_TRUE(feed.left().settled);
    EXPECT_NEAR(feed.left().fundamentalHz, 1000.4, 0.01);

    // The person's own Start Current plays the page's whole hertz, and the state says so.
    QTest::mouseClick(current, Qt::LeftButton);
    QTest::mouseClick(current, Qt::LeftButton);
    EXPECT_EQ(w->toneGenerator().tones[0].frequency, 1000.0);
    EXPECT_EQ(qm::test::ParseStrictJson(remote.Status().json).at("generator").at("tones").at(0).at("start"),
              1000);
    w->close();
}

TEST_F(GeneratorSessionWindowTest, APairAndStoredSignalsPlayWithoutFillingTheMemory) {
    auto w = Open();
    WindowRemote remote(*w);
    auto* list = Find<QListWidget>(*w, "ToneList");
    // The person stores one signal.
    Find<QLineEdit>(*w, "txtGenFreq")->setText("700");
    QTest::mouseClick(Find<QPushButton>(*w, "cmdGenAdd"), Qt::LeftButton);
    ASSERT_EQ(list->count(), 1);
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(Put(remote, R"({"tones": [{"start": 440}, {"start": 3000}], "running": true})").status,
                  200);
    }
    EXPECT_EQ(list->count(), 1);
    EXPECT_EQ(w->toneGenerator().toneCount, 2);
    EXPECT_EQ(w->toneGenerator().tones[1].frequency, 3000.0);
    QPushButton* current = w->generatorPage().command1();
    EXPECT_EQ(current->text(), "Stop Current");
    QTest::mouseClick(current, Qt::LeftButton);  // stops both
    EXPECT_FALSE(w->toneGenerator().generatorRunning);

    // The stored signal, chosen by the request: the memory's button shows it playing.
    const RemoteReply played = Put(remote, R"({"memory": [1], "running": true})");
    ASSERT_EQ(played.status, 200) << played.json;
    EXPECT_EQ(qm::test::ParseStrictJson(played.json).at("tones").at(0).at("start"), 700);
    QPushButton* memory = w->generatorPage().cmdStartMemory();
    EXPECT_EQ(memory->text(), "Stop Memory");
    EXPECT_TRUE(list->item(0)->isSelected());
    EXPECT_FALSE(current->isEnabled());
    EXPECT_EQ(w->toneGenerator().tones[0].frequency, 700.0);
    EXPECT_EQ(remote.DeleteMemory().status, 409);
    QTest::mouseClick(memory, Qt::LeftButton);
    EXPECT_FALSE(w->toneGenerator().generatorRunning);
    EXPECT_TRUE(current->isEnabled());
    const RemoteReply cleared = remote.DeleteMemory();
    EXPECT_EQ(cleared.status, 200) << cleared.json;
    EXPECT_EQ(list->count(), 0);
    EXPECT_TRUE(Find<QPushButton>(*w, "cmdGenAdd")->isEnabled());
    w->close();
}

TEST_F(GeneratorSessionWindowTest, AMeasurementThatHoldsTheInstrumentRefusesARequestWithItsName) {
    auto w = Open();
    WindowRemote remote(*w);
    measure::LevelSweepSettings level;
    level.frequencyHz = 1000.0;
    level.fromDbfs = -40.0;
    level.toDbfs = -20.0;
    level.stepDb = 10.0;
    w->sweepSession().Start(measure::LevelSweepPoints(level, 48000), 48000, {});
    ASSERT_TRUE(w->sweepSession().running());
    const RemoteReply refused = Put(remote, R"({"tones": [{"start": 500}], "running": true})");
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(qm::test::ParseStrictJson(refused.json).at("error"),
              "a measurement sweep uses the instrument now");
    w->sweepSession().Stop();
    EXPECT_FALSE(w->arbiter().holder());
    EXPECT_EQ(Put(remote, R"({"tones": [{"start": 500}], "running": true})").status, 200);
    w->close();
}

}  // namespace
}  // namespace qm::app
