// GET spectrum on a window of the built-in card: written from the latest published cycle
// whether the spectrum and scope window is open or not, never opening it, and with that window
// open the very values its plot shows after the same cycle (at a rate where a reading spans one
// cycle and at one where it spans two).

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <vector>

#include "CardWindowTest.h"
#include "app/remote/WindowRemote.h"
#include "app/signalview/SignalViewWindow.h"
#include "app/window/MainWindow.h"
#include "session/CycleBinPowers.h"
#include "support/StrictJson.h"
#include "views/FrequencyPlot.h"

namespace qm::app {
namespace {

class RemoteBinPowersWindowTest : public test::CardWindowTest {
  protected:
    void SetUp() override {
        test::CardWindowTest::SetUp();
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }

    QTemporaryDir runtime;  // the token and discovery files
};

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST_F(RemoteBinPowersWindowTest, WithTheWindowOpenTheAnswerIsWhatItsPlotShowsAfterEachCycle) {
    struct Case {
        const char* rateIndex;
        std::int32_t rate;
    };
    for (const Case c : {Case{"0", 48000}, Case{"8", 96000}}) {
        SCOPED_TRACE(c.rate);
        store.SaveSetting("SoundCard", "SampleRate", c.rateIndex);
        auto w = Open();
        ASSERT_EQ(w->sampleRate(), c.rate);
        w->show();
        w->findChild<QPushButton*>("Command1")->click();  // the current signal: a 1000 Hz sine
        w->ShowSignalViewWindow();
        SignalViewWindow* view = w->signalViewWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
        WindowRemote remote(*w);
        std::string error;
        ASSERT_TRUE(remote.Start(0, error)) << error;
        EXPECT_EQ(remote.Spectrum().status, 503);  // no cycle published since it listens
        // Told after the remote interface at every published cycle: the plot as it stands then.
        const views::FrequencyPlot& plot = view->spectrumPlot();
        int cycles = 0;
        int alike = 0;
        const int seen =
            w->blockBus().Subscribe(session::BlockStage::kCycleOthers, [&](const session::BusBlock&) {
                // The window holds a reading's span from its second cycle on.
                if (++cycles < 2 + (c.rate > 48000 ? 2 : 0)) {
                    return;
                }
                const session::CycleBinPowers& kept = remote.spectrum();
                const bool same = SameBits(kept.levels(0), plot.spectrumPower(0)) &&
                                  SameBits(kept.levels(1), plot.spectrumPower(1)) &&
                                  kept.binHz() == plot.spectrumBinHz(0);
                EXPECT_TRUE(same) << "cycle " << cycles;
                const RemoteReply answer = remote.Spectrum();
                EXPECT_EQ(answer.status, 200);
                EXPECT_EQ(answer.json, session::SpectrumJson(plot.spectrumBinHz(0), plot.spectrumPower(0),
                                                             plot.spectrumPower(1)));
                alike += same ? 1 : 0;
            });
        Run(8 * 19 * (c.rate / 48000));
        w->blockBus().Unsubscribe(seen);
        EXPECT_GE(alike, 4);
        // The tone's bin stands out in the answer.
        const nlohmann::json spectrum = qm::test::ParseStrictJson(remote.Spectrum().json);
        const auto& hz = spectrum.at("frequency_hz");
        const auto& left = spectrum.at("left_dbfs");
        ASSERT_EQ(hz.size(), left.size());
        std::size_t peak = 0;
        for (std::size_t k = 1; k < left.size(); ++k) {
            peak = left[k].get<double>() > left[peak].get<double>() ? k : peak;
        }
        EXPECT_NEAR(hz[peak].get<double>(), 1000.0, 2.0 * c.rate / 40960.0);
        remote.Stop();
        w->close();
    }
}

// Without the window, the answer comes from the first cycle on and no window opens for it.
TEST_F(RemoteBinPowersWindowTest, WithoutTheWindowTheAnswerNeedsNoWindow) {
    auto w = Open();
    w->findChild<QPushButton*>("Command1")->click();
    WindowRemote remote(*w);
    std::string error;
    ASSERT_TRUE(remote.Start(0, error)) << error;
    const RemoteReply before = remote.Spectrum();
    EXPECT_EQ(before.status, 503);
    EXPECT_EQ(qm::test::ParseStrictJson(before.json).at("error"), "no cycle has been published yet");
    Run(19);
    const RemoteReply answer = remote.Spectrum();
    ASSERT_EQ(answer.status, 200) << answer.json;
    EXPECT_EQ(w->signalViewWindow(), nullptr);
    const nlohmann::json spectrum = qm::test::ParseStrictJson(answer.json);
    EXPECT_EQ(spectrum.at("frequency_hz").size(), 20481u);
    EXPECT_EQ(spectrum.at("right_dbfs").size(), 20481u);
    remote.Stop();
    EXPECT_EQ(remote.Spectrum().status, 503);  // a new start answers from its own cycles
    w->close();
}

}  // namespace
}  // namespace qm::app
