// The standard readings and the output's dither in the main window, with the built-in card on
// a virtual clock: the frame under the meter's frames shows each published cycle, and
// Setup > Dither Output switches the dither of the output and keeps its state in the store.

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "CardWindowTest.h"
#include "TestSupport.h"
#include "app/meter/MeterPage.h"
#include "app/meter/StandardReadingsFrame.h"
#include "app/program/AppMessages.h"
#include "app/window/MainWindow.h"
#include "audio/LoopbackSoundSystem.h"
#include "common/DeviceGuid.h"
#include "mixer/AlsaMixer.h"
#include "settings/MemorySettingsStore.h"
#include "support/StrictJson.h"

namespace qm::app {
namespace {

class StandardReadingsWindowTest : public test::CardWindowTest {};

QString Text(frmMain& w, const char* name) {
    auto* label = w.findChild<QLabel*>(name);
    return label != nullptr ? label->text() : QString("(no %1)").arg(name);
}

TEST_F(StandardReadingsWindowTest, TheFrameShowsEachPublishedCycleOfBothChannels) {
    auto w = Open();
    ASSERT_NE(w->findChild<StandardReadingsFrame*>("frameStandardReadings"), nullptr);
    EXPECT_EQ(Text(*w, "lblStdLeftHz"), "-");  // nothing before the first cycle
    w->findChild<QPushButton*>("Command1")->click();
    Run(w.get(), 4 * 19);
    const engine::StandardReadingsFeed& feed = w->meterPage().standardReadings().feed();
    ASSERT_TRUE(feed.published());
    for (const char* side : {"Left", "Right"}) {
        SCOPED_TRACE(side);
        EXPECT_EQ(Text(*w, (std::string("lblStd") + side + "Hz").c_str()), "1000.00");
        bool numeric = false;
        const double level = Text(*w, (std::string("lblStd") + side + "Dbfs").c_str()).toDouble(&numeric);
        ASSERT_TRUE(numeric);
        EXPECT_LT(level, -3.0);
        const double snr = Text(*w, (std::string("lblStd") + side + "Snr").c_str()).toDouble(&numeric);
        ASSERT_TRUE(numeric);
        EXPECT_GT(snr, 60.0);
    }
    EXPECT_NEAR(feed.left().fundamentalHz, 1000.0, 0.01);
    EXPECT_TRUE(feed.left().settled);
    w->close();
}

// While the generator plays a two-tone pair (the SMPTE preset, 60 + 7000 Hz at 4:1), THD+N,
// SINAD, SNR and ENOB would count the second tone as noise: they show "-" with a tool tip
// naming it, the fundamental stays, and the readings line says "multitone"; one tone again
// reads them all.
TEST_F(StandardReadingsWindowTest, APairShowsTheReadingsOfOneToneAsNone) {
    auto w = Open();
    auto* start = w->findChild<QPushButton*>("cmdStartImd");
    ASSERT_NE(start, nullptr);
    start->click();
    Run(w.get(), 3 * 19);
    for (const char* side : {"Left", "Right"}) {
        SCOPED_TRACE(side);
        const std::string prefix = std::string("lblStd") + side;
        EXPECT_EQ(Text(*w, (prefix + "Hz").c_str()), "60.00");
        for (const char* column : {"Thdn", "Sinad", "Snr", "Enob"}) {
            auto* label = w->findChild<QLabel*>((prefix + column).c_str());
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), "-") << column;
            EXPECT_TRUE(label->toolTip().contains("read one tone")) << label->toolTip().toStdString();
            EXPECT_TRUE(label->toolTip().contains("7000.0 Hz")) << label->toolTip().toStdString();
        }
    }
    const QByteArray dir = qgetenv("QM_SCREENSHOT_DIR");
    const QString folder =
        dir.isEmpty() ? QString::fromStdString(::testing::TempDir()) : QString::fromUtf8(dir);
    EXPECT_TRUE(w->meterPage().standardReadings().grab().save(folder + "/standard-readings-pair.png"));
    const nlohmann::json pair = qm::test::ParseStrictJson(w->ReadingsLine(1));
    EXPECT_EQ(pair["left"]["multitone"], true);
    EXPECT_EQ(pair["right"]["multitone"], true);

    start->click();  // stops the pair
    w->findChild<QPushButton*>("Command1")->click();
    Run(w.get(), 3 * 19);
    auto* thdn = w->findChild<QLabel*>("lblStdLeftThdn");
    bool numeric = false;
    thdn->text().toDouble(&numeric);
    EXPECT_TRUE(numeric) << thdn->text().toStdString();
    EXPECT_FALSE(thdn->toolTip().contains("read one tone"));
    EXPECT_EQ(qm::test::ParseStrictJson(w->ReadingsLine(2))["left"]["multitone"], false);
    w->close();
}

// Off by default; the menu switches the engine's dither and stores "1" or "0", which the next
// start applies and a memory save keeps. With it on, the built-in card's -80 and -90 dBc
// harmonics read where its model puts them.
TEST_F(StandardReadingsWindowTest, DitherOutputIsAStoredCheckableSetupItem) {
    // The level slider at 0: the card's play buffer then passes the samples as they are (its
    // volume stage rounds again to 16 bits, without dither).
    store.SaveSetting("Signal Generator", "Level", "0");
    {
        auto w = Open();
        auto* item = w->findChild<QAction*>("mnuDither");
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), "&Dither Output");
        EXPECT_TRUE(item->isCheckable());
        EXPECT_FALSE(item->isChecked());
        EXPECT_FALSE(w->meterEngine().dither().enabled());
        EXPECT_EQ(store.GetSetting("Signal Generator", "Dither", "absent"), "absent");
        item->trigger();
        EXPECT_TRUE(w->meterEngine().dither().enabled());
        EXPECT_EQ(store.GetSetting("Signal Generator", "Dither", ""), "1");

        w->findChild<QPushButton*>("Command1")->click();
        Run(w.get(), 4 * 19);
        const engine::ChannelReadings& left = w->meterPage().standardReadings().feed().left();
        EXPECT_TRUE(left.settled);
        EXPECT_NEAR(left.harmonicsDbc[0], -80.0, 1.0);
        EXPECT_NEAR(left.harmonicsDbc[1], -90.0, 1.0);
        w->WriteMemoryToRegistry();
        EXPECT_EQ(store.GetSetting("Signal Generator", "Dither", ""), "1");
        w->close();
    }
    {
        auto w = Open();
        EXPECT_TRUE(w->findChild<QAction*>("mnuDither")->isChecked());
        EXPECT_TRUE(w->meterEngine().dither().enabled());
        w->findChild<QAction*>("mnuDither")->trigger();
        EXPECT_FALSE(w->meterEngine().dither().enabled());
        EXPECT_EQ(store.GetSetting("Signal Generator", "Dither", ""), "0");
        w->close();
    }
}

}  // namespace
}  // namespace qm::app
