// The person's edits on the generator page as requests to the instrument session, on the real
// widgets of a window on the built-in card: each change of what plays marks the readings'
// output change as a remote one does, a frequency the generator cannot play is refused with
// the session's reason and changes nothing, and the level shows (and is reported) in dBFS too,
// as the card's own recording of what it played measures it.

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstring>

#include "CardWindowTest.h"
#include "app/generatorpage/GeneratorPage.h"
#include "app/meter/MeterPage.h"
#include "app/meter/StandardReadingsFrame.h"
#include "app/remote/WindowRemote.h"
#include "app/window/MainWindow.h"
#include "audio/LoopbackSoundCard.h"
#include "engine/MeterEngine.h"
#include "engine/StandardReadingsFeed.h"
#include "requests/GeneratorRequest.h"
#include "support/StrictJson.h"

namespace qm::app {
namespace {

class GeneratorPageEditsWindowTest : public test::CardWindowTest {
  protected:
    template <typename T>
    static T* Find(frmMain& w, const char* name) {
        T* found = w.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // The person types `hz` into Start Freq and presses Start Current.
    void StartCurrent(frmMain& w, const char* hz) {
        Find<QLineEdit>(w, "txtGenFreq")->setText(hz);
        QTest::mouseClick(w.generatorPage().command1(), Qt::LeftButton);
        ASSERT_TRUE(w.toneGenerator().generatorRunning);
    }
};

// The old tone (3000 Hz) is the new one's third harmonic: a reading whose span held any of it
// would read it as distortion.
TEST_F(GeneratorPageEditsWindowTest, APersonsChangeIsSettledOnlyInReadingsWhollyAfterIt) {
    auto w = Open(audio::ParseLoopbackModel("0,-400,-400,-400,0,0,0"));
    StartCurrent(*w, "3000");
    Run(w.get(), 4 * engine::kCycleBlocks);
    const engine::StandardReadingsFeed& feed = w->meterPage().standardReadings().feed();
    ASSERT_TRUE(feed.lastReadingSettled());
    ASSERT_NEAR(feed.left().fundamentalHz, 3000.0, 1.0);

    Run(w.get(), 7);  // the change falls inside a cycle
    const std::int64_t changedAfter = w->blocksProcessed();
    Find<QSlider>(*w, "sldStartFreq")->setValue(1000);
    EXPECT_EQ(w->toneGenerator().tones[0].frequency, 1000.0);
    EXPECT_EQ(feed.firstClearBlock(), changedAfter + engine::kOutputDelayBlocks + 1);
    int settled = 0;
    for (int cycle = 0; cycle < 6; ++cycle) {
        Run(w.get(), engine::kCycleBlocks);
        if (!feed.lastReadingSettled()) {
            continue;
        }
        ++settled;
        EXPECT_GT(feed.firstBlock(), changedAfter + engine::kOutputDelayBlocks) << "cycle " << cycle;
        EXPECT_NEAR(feed.left().fundamentalHz, 1000.0, 0.5);
        EXPECT_LT(feed.left().thdPercent, 0.01);  // the clean card: no trace of the 3000 Hz
    }
    EXPECT_GT(settled, 0);
    w->close();
}

TEST_F(GeneratorPageEditsWindowTest, AFrequencyThatCannotPlayIsRefusedWithTheSessionsReason) {
    auto w = Open();
    StartCurrent(*w, "1000");
    const generator::ToneGenerator playing = w->toneGenerator();
    auto* slider = Find<QSlider>(*w, "sldStartFreq");
    auto* box = Find<QLineEdit>(*w, "txtGenFreq");
    const std::int64_t clearBefore = w->meterPage().standardReadings().feed().firstClearBlock();
    const std::string reason =
        "Invalid Start Frequency\r\rMust lie from 20 to below 24000 Hz (half the rate of 48000 Hz)";

    // The slider reaches half the rate, which the generator cannot play.
    slider->setValue(24000);
    ASSERT_FALSE(messages.shown.empty());
    EXPECT_EQ(messages.shown.back().text, reason);
    EXPECT_EQ(std::memcmp(w->toneGenerator().tones.data(), playing.tones.data(), sizeof(playing.tones)), 0);
    EXPECT_EQ(slider->value(), 1000);
    EXPECT_EQ(box->text(), "1000");

    // Typed: nothing plays on the way to a number, the reason shows when the edit ends.
    const std::size_t shownBefore = messages.shown.size();
    box->setText("10");
    EXPECT_EQ(messages.shown.size(), shownBefore);
    EXPECT_EQ(w->toneGenerator().tones[0].frequency, 1000.0);
    Q_EMIT box->editingFinished();
    ASSERT_EQ(messages.shown.size(), shownBefore + 1);
    EXPECT_EQ(messages.shown.back().text, reason);
    EXPECT_EQ(box->text(), "1000");
    EXPECT_EQ(w->meterPage().standardReadings().feed().firstClearBlock(), clearBefore);  // nothing changed

    // A number that plays, typed, plays at once.
    box->setText("1500");
    EXPECT_EQ(w->toneGenerator().tones[0].frequency, 1500.0);
    EXPECT_EQ(w->generatorPage().command1()->text(), "Stop Current");

    // Start Current with half the rate, which the page's own check lets through: the
    // session's reason, and nothing starts.
    QTest::mouseClick(w->generatorPage().command1(), Qt::LeftButton);
    ASSERT_FALSE(w->toneGenerator().generatorRunning);
    box->setText("24000");
    QTest::mouseClick(w->generatorPage().command1(), Qt::LeftButton);
    EXPECT_EQ(messages.shown.back().text, reason);
    EXPECT_FALSE(w->toneGenerator().generatorRunning);
    EXPECT_EQ(w->generatorPage().command1()->text(), "Start Current");
    w->close();
}

// The level slider: the page shows it in dB and in dBFS, the remote state reports both, and a
// request in dBFS plays that level, as the RMS of what the card played says.
TEST_F(GeneratorPageEditsWindowTest, TheLevelInDbfsIsWhatTheCardPlays) {
    auto w = Open(audio::ParseLoopbackModel("0,-400,-400,-400,0,0,0"));
    WindowRemote remote(*w);
    Run(w.get(), 5);
    const std::int64_t changedAfter = w->blocksProcessed();
    Find<QSlider>(*w, "sldLevel")->setValue(-600);
    EXPECT_EQ(Find<QLabel>(*w, "lblGenLevel")->text(), "-6.00 dB");
    EXPECT_EQ(Find<QLabel>(*w, "lblGenLevelDbfs")->text(), "-18.04 dBFS");
    EXPECT_EQ(store.GetSetting("Signal Generator", "Level", ""), "-600");
    EXPECT_EQ(w->meterPage().standardReadings().feed().firstClearBlock(),
              changedAfter + engine::kOutputDelayBlocks + 1);
    // Setup > Dither Output changes the output too.
    Run(w.get(), 3);
    w->findChild<QAction*>("mnuDither")->trigger();
    EXPECT_EQ(w->meterPage().standardReadings().feed().firstClearBlock(),
              w->blocksProcessed() + engine::kOutputDelayBlocks + 1);
    nlohmann::json state = qm::test::ParseStrictJson(remote.Status().json).at("generator");
    EXPECT_EQ(state.at("level"), -6.0);
    EXPECT_EQ(state.at("level_dbfs"), -18.04);
    EXPECT_EQ(state.at("dither"), true);

    const RemoteReply dbfs = remote.PutGenerator(
        measure::ReadGeneratorRequest(qm::test::ParseStrictJson(R"({"level_dbfs": -20})"), ""));
    ASSERT_EQ(dbfs.status, 200) << dbfs.json;
    state = qm::test::ParseStrictJson(dbfs.json);
    EXPECT_EQ(state.at("level_dbfs"), -20.0);
    EXPECT_EQ(state.at("level"), -7.96);
    EXPECT_EQ(Find<QSlider>(*w, "sldLevel")->value(), -796);
    EXPECT_EQ(Find<QLabel>(*w, "lblGenLevelDbfs")->text(), "-20.00 dBFS");

    ASSERT_EQ(w->sampleFormat(), SampleFormat::kInt16);
    QTemporaryDir folder;
    const std::string path = folder.filePath("played.raw").toStdString();
    card->RecordTo(path);
    StartCurrent(*w, "997");
    Run(w.get(), 30);
    w->close();
    w.reset();  // the card closes and puts its recording in place
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    std::vector<std::int16_t> frames(static_cast<std::size_t>(raw.size()) / sizeof(std::int16_t));
    std::memcpy(frames.data(), raw.data(), frames.size() * sizeof(std::int16_t));
    // The left channel, from well after the tone reached the output.
    const std::size_t skip = 2 * 10 * engine::kBlockFrames;
    ASSERT_GT(frames.size(), skip + 2 * 10 * engine::kBlockFrames);
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = skip; i < frames.size(); i += 2, ++count) {
        sum += static_cast<double>(frames[i]) * frames[i];
    }
    const double rmsDbfs =
        20.0 * std::log10(std::sqrt(sum / static_cast<double>(count)) / (32768.0 / std::sqrt(2.0)));
    EXPECT_NEAR(rmsDbfs, -20.0, 0.01);
}

}  // namespace
}  // namespace qm::app
