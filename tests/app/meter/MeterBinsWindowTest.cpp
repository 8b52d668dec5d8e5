// The meter page's note on a tone between the meter's bins and the generator's "On the Meter's
// Bins", with the built-in card as a perfect loop (no harmonics, no noise, no filters) on a
// virtual clock: off the bins the THD box reads the tone's leakage and the note says so; on them
// every caption reads the THD that the standard readings measure over their longer span.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <cmath>

#include "CardWindowTest.h"
#include "app/generatorpage/GeneratorPage.h"
#include "app/meter/MeterPage.h"
#include "app/meter/StandardReadingsFrame.h"
#include "app/remote/GeneratorControl.h"
#include "app/remote/WindowRemote.h"
#include "app/window/MainWindow.h"
#include "audio/LoopbackSoundCard.h"
#include "common/SampleRates.h"
#include "common/StrictJson.h"
#include "engine/StandardReadingsFeed.h"
#include "plans/TestPlan.h"
#include "requests/GeneratorRequest.h"
#include "support/StrictJson.h"

namespace qm::app {
namespace {

constexpr const char* kPerfectCard = "0,-400,-400,-400,0,0,0";

class MeterBinsWindowTest : public test::CardWindowTest {
  protected:
    std::unique_ptr<frmMain> OpenPerfect() { return Open(audio::ParseLoopbackModel(kPerfectCard)); }
    static double Number(frmMain& w, const char* label) {
        bool numeric = false;
        const double value = w.findChild<QLabel*>(label)->text().toDouble(&numeric);
        EXPECT_TRUE(numeric) << label << ": \"" << w.findChild<QLabel*>(label)->text().toStdString() << '"';
        return value;
    }
    static bool NoteShown(frmMain& w) { return !w.findChild<QWidget*>("frameMeterBinNote")->isHidden(); }
    // The THD box and every order against the standard readings' THD of the left channel.
    static void ExpectTrueThd(frmMain& w) {
        const engine::ChannelReadings& left = w.meterPage().standardReadings().feed().left();
        ASSERT_TRUE(left.settled);
        EXPECT_NEAR(Number(w, "lblThd"), left.thdPercent, 0.001);
        for (int i = 0; i < engine::kOrders; ++i) {
            const QString caption = w.findChild<QLabel*>(QString("lbltest_%1").arg(i))->text();
            if (caption != "N/A") {
                EXPECT_LE(caption.toDouble(), left.thdPercent + 0.001) << "order " << i + 1;
            }
        }
    }
};

// 1000 Hz at 48000 Hz lies a third of a bin off the grid: the note shows and offers the bins;
// its button checks "On the Meter's Bins", the tone moves to 1007.8125 Hz, the THD box reads
// the true THD and the note goes. The choice is stored and read back at the next start.
TEST_F(MeterBinsWindowTest, TheNoteShowsOffTheBinsAndOnThemTheThdBoxReadsTrue) {
    {
        auto w = OpenPerfect();
        auto* check = w->findChild<QCheckBox*>("chkMeterBins");
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->text(), "On the Meter's Bins");
        EXPECT_FALSE(check->isChecked());  // off by default
        EXPECT_FALSE(NoteShown(*w));
        w->findChild<QPushButton*>("Command1")->click();
        EXPECT_EQ(w->toneGenerator().tones[0].frequency, 1000.0);
        Run(w.get(), 4 * 19);
        ASSERT_TRUE(w->meterPage().locked());
        const engine::ChannelReadings& left = w->meterPage().standardReadings().feed().left();
        ASSERT_TRUE(left.settled);
        EXPECT_LT(left.thdPercent, 0.02);
        EXPECT_GT(Number(*w, "lblThd"), 0.5);  // the leakage: about 0.82 %
        ASSERT_TRUE(NoteShown(*w));
        const QString note = w->findChild<QLabel*>("lblMeterBinNote")->text();
        EXPECT_TRUE(note.contains("not windowed")) << note.toStdString();
        EXPECT_TRUE(note.contains("Standard Readings below are exact")) << note.toStdString();
        EXPECT_TRUE(note.contains("about 0.8")) << note.toStdString();  // what the box shows in excess
        auto* offer = w->findChild<QPushButton*>("cmdMeterBins");
        ASSERT_FALSE(offer->isHidden());

        offer->click();
        EXPECT_TRUE(check->isChecked());
        EXPECT_TRUE(offer->isHidden());
        EXPECT_EQ(store.GetSetting("Signal Generator", "OnMeterBins", ""), "1");
        EXPECT_EQ(w->toneGenerator().tones[0].frequency, 1007.8125);  // the tone plays on
        EXPECT_EQ(w->findChild<QLabel*>("lblMeterBinsHz")->text(), "plays 1007.8125 Hz");
        EXPECT_EQ(w->findChild<QLineEdit*>("txtGenFreq")->text(), "1000");  // the page keeps its value
        Run(w.get(), 4 * 19);
        EXPECT_FALSE(NoteShown(*w));
        ExpectTrueThd(*w);
        EXPECT_NEAR(left.fundamentalHz, 1007.8125, 0.01);
        w->WriteMemoryToRegistry();  // the section is written again whole
        EXPECT_EQ(store.GetSetting("Signal Generator", "OnMeterBins", ""), "1");
        w->close();
    }
    {
        auto w = OpenPerfect();
        auto* check = w->findChild<QCheckBox*>("chkMeterBins");
        EXPECT_TRUE(check->isChecked());
        w->findChild<QPushButton*>("Command1")->click();
        EXPECT_EQ(w->toneGenerator().tones[0].frequency, 1007.8125);
        // Unchecked while it plays: the tone goes back to 1000 Hz, and the note comes back.
        check->click();
        EXPECT_EQ(store.GetSetting("Signal Generator", "OnMeterBins", ""), "0");
        EXPECT_EQ(w->toneGenerator().tones[0].frequency, 1000.0);
        EXPECT_EQ(w->findChild<QLabel*>("lblMeterBinsHz")->text(), "");
        Run(w.get(), 2 * 19);
        EXPECT_TRUE(NoteShown(*w));
        w->close();
    }
}

// On the bins, the THD box reads the true THD at every rate the streams run at, for a tone
// played from the signal memory too.
TEST_F(MeterBinsWindowTest, OnTheBinsEveryCaptionReadsTheTrueThdAtEveryRate) {
    for (const std::int32_t rate : {44100, 48000, 88200, 96000, 176400, 192000}) {
        SCOPED_TRACE(rate);
        std::size_t index = 0;
        while (kSampleRates[index] != rate) {
            ++index;
        }
        store.SaveSetting("SoundCard", "SampleRate", std::to_string(index));
        store.SaveSetting("Signal Generator", "OnMeterBins", "1");
        auto w = OpenPerfect();
        ASSERT_EQ(w->sampleRate(), rate);
        auto* box = w->findChild<QLineEdit*>("txtGenFreq");
        box->setText("997");
        emit box->editingFinished();
        w->findChild<QPushButton*>("cmdGenAdd")->click();  // into the memory
        auto* list = w->findChild<QListWidget*>("ToneList");
        ASSERT_EQ(list->count(), 1);
        list->item(0)->setSelected(true);
        auto* memory = w->findChild<QPushButton*>("cmdStartMemory");
        memory->click();
        ASSERT_EQ(memory->text(), "Stop Memory");
        const double step = rate / 2048.0;
        EXPECT_EQ(w->toneGenerator().tones[0].frequency, std::nearbyint(997.0 / step) * step);
        // The standard readings span 19 blocks at 48000 Hz, as many as span the same time above.
        Run(w.get(), (2 + rate / 48000) * 2 * 19);
        ASSERT_TRUE(w->meterPage().locked());
        EXPECT_FALSE(NoteShown(*w));
        ExpectTrueThd(*w);
        memory->click();
        list->item(0)->setSelected(true);
        w->findChild<QPushButton*>("cmdRemove")->click();  // the next rate starts with an empty memory
        w->close();
    }
}

// The remote interface's PUT /api/v1/generator and a plan's generator step (the same request)
// set it with "meter_bins", as a person checks the box, and its state answers with it.
TEST_F(MeterBinsWindowTest, TheRemoteInterfaceAndThePlansSetItWithMeterBins) {
    auto w = OpenPerfect();
    WindowRemote remote(*w);
    const auto put = [&remote](const char* body) {
        const RemoteReply reply =
            remote.PutGenerator(measure::ReadGeneratorRequest(qm::test::ParseStrictJson(body), ""));
        EXPECT_EQ(reply.status, 200) << reply.json;
        return qm::test::ParseStrictJson(reply.json);
    };
    nlohmann::json state = put(R"({"tones": [{"type": "sine", "start": 1000}], "running": true})");
    EXPECT_EQ(state.at("meter_bins"), false);
    EXPECT_EQ(w->toneGenerator().tones[0].frequency, 1000.0);

    state = put(R"({"meter_bins": true})");
    EXPECT_EQ(state.at("meter_bins"), true);
    EXPECT_TRUE(state.at("running").get<bool>());            // it goes on playing, moved to the bins
    EXPECT_EQ(state.at("tones").at(0).at("start"), 1000.0);  // as asked for
    EXPECT_TRUE(w->findChild<QCheckBox*>("chkMeterBins")->isChecked());
    EXPECT_EQ(store.GetSetting("Signal Generator", "OnMeterBins", ""), "1");
    EXPECT_EQ(w->toneGenerator().tones[0].frequency, 1007.8125);
    Run(w.get(), 4 * 19);
    EXPECT_FALSE(NoteShown(*w));
    ExpectTrueThd(*w);

    // A plan's step reads the same field; its request plays the same way.
    const measure::TestPlan plan = measure::ReadTestPlan(
        R"({"name": "p", "steps": [{"name": "off", "generator": {"meter_bins": false, "tones": [{"start": 440}]}, "measure": "readings"}]})");
    ASSERT_TRUE(plan.steps[0].generator && plan.steps[0].generator->meterBins);
    EXPECT_FALSE(*plan.steps[0].generator->meterBins);
    const session::GeneratorAnswer answer =
        ApplyGeneratorRequest(*w, *plan.steps[0].generator, session::InstrumentUser::kPlanStep);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_FALSE(w->findChild<QCheckBox*>("chkMeterBins")->isChecked());
    EXPECT_EQ(store.GetSetting("Signal Generator", "OnMeterBins", ""), "0");
    EXPECT_EQ(w->toneGenerator().tones[0].frequency, 440.0);
    EXPECT_EQ(qm::test::ParseStrictJson(remote.PutGenerator({}).json).at("meter_bins"), false);

    EXPECT_THROW(measure::ReadGeneratorRequest(qm::test::ParseStrictJson(R"({"meter_bins": 1})"), ""),
                 JsonFieldError);
    w->close();
}

}  // namespace
}  // namespace qm::app
