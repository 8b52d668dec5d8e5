// The main window with its sound devices: the built-in loopback card on a virtual clock,
// driven block by block, through start-up, measuring and shutdown.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "CardWindowTest.h"
#include "TestSupport.h"
#include "app/controls/LampWidget.h"
#include "app/meter/MeterPage.h"
#include "app/meter/StandardReadingsFrame.h"
#include "app/program/AppMessages.h"
#include "app/window/MainWindow.h"
#include "audio/LoopbackSoundSystem.h"
#include "common/DeviceGuid.h"
#include "mixer/AlsaMixer.h"
#include "settings/MemorySettingsStore.h"
#include "support/Int16Samples.h"

namespace qm::app {
namespace {

class MeterRunTest : public test::CardWindowTest {};

TEST_F(MeterRunTest, MeterLocksOntoTheGeneratorThroughTheCard) {
    auto w = Open();
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text;
    EXPECT_EQ(w->findChild<QLabel*>("lblSampleRate")->text(), "48000");
    EXPECT_EQ(w->findChild<QLabel*>("lblInput")->text(), "Built-in Loopback Card Input");
    w->findChild<QPushButton*>("Command1")->click();
    std::vector<std::int64_t> cycles;
    w->blockBus().Subscribe(session::BlockStage::kCycleFaces,
                            [&](const session::BusBlock& block) { cycles.push_back(block.number); });
    Run(w.get(), 4 * 19);
    ASSERT_FALSE(cycles.empty());
    EXPECT_EQ(cycles.front() % 19, 18);  // the block that completes a cycle
    EXPECT_EQ(w->findChild<LampWidget*>("picLocked")->color(), engine::kLampGreen);
    EXPECT_EQ(w->findChild<LampWidget*>("GenLocked")->color(), engine::kLampGreen);
    bool numeric = false;
    const double thd = w->findChild<QLabel*>("lblThd")->text().toDouble(&numeric);
    ASSERT_TRUE(numeric) << w->findChild<QLabel*>("lblThd")->text().toStdString();
    EXPECT_GT(thd, 0.0);
    // A 1000 Hz tone off the analysis bins reads about 0.84 %, as from a sound file.
    EXPECT_LT(thd, 2.0) << w->ReadingsLine(0);
    EXPECT_EQ(w->findChild<QLabel*>("lblDACLevel")->text(), "Muted");

    // The published cycle's snapshot: the engine's lock and the block that published it, the
    // captions the window shows, the standard readings the feed published.
    const session::CycleSnapshot& cycle = w->lastCycle();
    EXPECT_EQ(cycle.block, cycles.back());
    EXPECT_TRUE(cycle.locked);
    EXPECT_EQ(cycle.captions.total, w->findChild<QLabel*>("lblThd")->text().toStdString());
    EXPECT_EQ(cycle.channels[0].readings.fundamentalDbfs,
              w->meterPage().standardReadings().feed().left().fundamentalDbfs);
    // The line's "locked" is the engine's, whatever colour the lamp was given since.
    w->meterPage().SetPicLockedColor(engine::kLampRed);
    EXPECT_NE(w->ReadingsLine(cycle.block).find("\"locked\":true"), std::string::npos);

    w->close();
    EXPECT_TRUE(w->unloaded());
    EXPECT_EQ(w->streams()->dsb(), nullptr);
    EXPECT_EQ(endedWith, -1);
}

TEST_F(MeterRunTest, SweepMovesWithTheBlocksPlayedAndNoTimerWakesForIt) {
    store.SaveSetting("Signal Generator", "Current Signal Start", " 20");
    store.SaveSetting("Signal Generator", "Current Signal End", " 20000");
    store.SaveSetting("Signal Generator", "Current Signal Sweep Time", " 5000");
    auto w = Open();
    // Nothing sweeps, and the only timer is the display's, at most ten times a second.
    const auto timersAtMostTenTimesASecond = [&w] {
        for (const QTimer* timer : w->findChildren<QTimer*>()) {
            if (timer->isActive()) {
                EXPECT_GE(timer->interval(), 100) << timer->objectName().toStdString();
            }
        }
    };
    Run(w.get(), 3);
    timersAtMostTenTimesASecond();
    EXPECT_FALSE(w->HiTimer1().Enabled());

    w->findChild<QPushButton*>("Command1")->click();
    EXPECT_TRUE(w->HiTimer1().Enabled());
    const auto& r = w->toneGenerator().tones[0];
    // Ten blocks: the last plays at the 384 ticks of the nine before it (9 x 2048 frames are
    // 384 ms at 48000 Hz), however long the window took between them.
    Run(w.get(), 10);
    EXPECT_NEAR(r.frequency, 20.0 + 384 * 3.996, 1e-6);
    timersAtMostTenTimesASecond();

    w->findChild<QPushButton*>("Command1")->click();
    EXPECT_FALSE(w->HiTimer1().Enabled());
    const double stoppedAt = r.frequency;
    Run(w.get(), 3);
    EXPECT_EQ(r.frequency, stoppedAt);
    timersAtMostTenTimesASecond();
}

// The play buffer plays at the generator level the page shows from its first block: a block
// played right after start-up, before any slider moves or signal starts, comes back through
// the card 20 dB below the same block at a stored level of 0 dB when the stored level is -20 dB.
TEST_F(MeterRunTest, FirstBlockAfterStartUpPlaysAtTheStoredLevel) {
    const auto firstBlockPeak = [this](const char* level) {
        store.SaveSetting("Signal Generator", "Level", level);
        auto w = Open();
        std::vector<std::int16_t> block(2 * 2048, 16000);
        audio::PlayBuffer& dsb = *w->streams()->dsb();
        EXPECT_EQ(qm::testing::WriteInt16(dsb, 0, static_cast<std::int32_t>(block.size() * 2), block.data()),
                  audio::kOk);
        EXPECT_EQ(dsb.Play(1), audio::kOk);
        card->Advance(2048);  // no notification delivered: nothing but this block plays
        std::vector<std::int16_t> captured(audio::kCaptureBytes / 2);
        EXPECT_EQ(qm::testing::ReadInt16(*w->streams()->dscb(), 0, audio::kCaptureBytes, captured.data()),
                  audio::kOk);
        int peak = 0;
        for (const std::int16_t sample : captured) {
            peak = std::max(peak, std::abs(int{sample}));
        }
        w->close();
        return peak;
    };
    const int full = firstBlockPeak("0");
    const int down = firstBlockPeak("-2000");
    ASSERT_GT(full, 10000);
    EXPECT_NEAR(20.0 * std::log10(static_cast<double>(down) / full), -20.0, 0.05);
}

}  // namespace
}  // namespace qm::app
