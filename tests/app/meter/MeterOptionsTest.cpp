/*
 * Checks how MeterOptions carries the Auto and Baseline choices between the window's controls, the
 * settings store and the baseline state. The fixture tests set a control or a stored text, call a
 * click handler or ApplyStoredOptions, then look at the other places for the effect. The last test
 * joins the same handlers to a real MeterEngine and a settings file: the engine fills the current
 * readings, the handler captures and stores them, and a second Meter on the same file loads them
 * and shows captions that depend on them.
 */
#include "app/meter/MeterOptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "../../settings/TempSettingsFolder.h"
#include "common/NumberText.h"
#include "engine/MeterEngine.h"
#include "engine/PlainMeterControls.h"
#include "generator/ToneGenerator.h"
#include "settings/MemorySettingsStore.h"
#include "settings/QtSettingsStore.h"
#include "support/RecordingMessages.h"

namespace qm::settings {
namespace {

using app::kBaselineCapturedMessage;
using app::MeterOptions;
using engine::PlainMeterControls;
using test::RecordingMessages;

class MeterOptionsTest : public testing::Test {
  protected:
    // The fallback text tells a key that was never written from one stored as empty text.
    std::string Stored(const std::string& key) { return store.GetSetting("Settings", key, "<missing>"); }

    PlainMeterControls controls;
    engine::BaselineState baseline;
    MemorySettingsStore store;
    RecordingMessages messages;
    // Declared last because it is built from the four members above, and members are initialised
    // in declaration order.
    MeterOptions options{controls, baseline, store, messages};
};

TEST_F(MeterOptionsTest, AutoClickSwitchesTxtFreqAndStoresTheState) {
    // The handler takes the new state from the check box, so the box is set before each call.
    controls.SetChkAutoChecked(false);
    options.OnChkAutoClick();
    EXPECT_TRUE(controls.txtFreqEnabled());
    EXPECT_EQ(Stored("Auto"), "0");

    controls.SetChkAutoChecked(true);
    options.OnChkAutoClick();
    EXPECT_FALSE(controls.txtFreqEnabled());
    EXPECT_EQ(Stored("Auto"), "1");
}

TEST_F(MeterOptionsTest, StartUpAppliesTheStoredAutoState) {
    struct Case {
        std::optional<const char*> stored;
        bool checked;
    };
    // Only text that reads as zero clears the box, with or without a leading blank. Missing,
    // empty, unreadable and other nonzero values leave automatic frequency on.
    const Case cases[] = {
        {"1", true},   {std::nullopt, true}, {"0", false}, {" 0", false},
        {"abc", true}, {"2", true},          {"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("<missing>"));
        for (bool initiallyChecked : {false, true}) {
            PlainMeterControls window;
            window.SetChkAutoChecked(initiallyChecked);
            // Starts the text box in the state that contradicts the check box, so start-up has to
            // set it even where the check box already matches the stored value.
            window.SetTxtFreqEnabled(initiallyChecked);
            engine::BaselineState state;
            MemorySettingsStore settings;
            if (c.stored) {
                settings.SaveSetting("Settings", "Auto", *c.stored);
            }
            MeterOptions(window, state, settings, messages).ApplyStoredOptions();
            EXPECT_EQ(window.chkAutoChecked(), c.checked);
            EXPECT_EQ(window.txtFreqEnabled(), !c.checked);
            // Start-up also writes the state back in its plain form: a stored "2" or "abc" becomes
            // "1", and a missing key is created.
            EXPECT_EQ(settings.GetSetting("Settings", "Auto", "?"), c.checked ? "1" : "0");
        }
    }
}

TEST_F(MeterOptionsTest, ApplyBaselineLoadsTheStoredValuesAndLocksSetBaseline) {
    // The texts cover the number reading: a leading blank is skipped, trailing words are ignored
    // after 1.25, and "abc", the overflowing 1e999 and missing keys all give 0.
    store.SaveSetting("Settings", "THD 0", " 0.015");
    store.SaveSetting("Settings", "THD 1", "-0.5");
    store.SaveSetting("Settings", "THD 2", "abc");
    store.SaveSetting("Settings", "THD 3", " 1.25 percent");
    store.SaveSetting("Settings", "DB 0", "-40.5");
    store.SaveSetting("Settings", "DB 1", "1e999");

    controls.SetChkBaselineChecked(true);
    options.OnChkBaselineClick();
    EXPECT_EQ(baseline.baselineApplied, 1);
    // Unlike Auto, this key is stored with a leading blank, and the comparison is exact.
    EXPECT_EQ(Stored("Baseline"), " 1");
    EXPECT_FALSE(controls.cmdBaselineEnabled());
    const std::array<double, 8> thd{0.015, -0.5, 0, 1.25, 0, 0, 0, 0};
    const std::array<double, 8> db{-40.5, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(baseline.baselineThd, thd);
    EXPECT_EQ(baseline.baselineDb, db);

    // Unchecking enables Set Baseline again and reloads what is stored now.
    store.SaveSetting("Settings", "THD 0", " 0.02");
    controls.SetChkBaselineChecked(false);
    options.OnChkBaselineClick();
    EXPECT_EQ(baseline.baselineApplied, 0);
    EXPECT_EQ(Stored("Baseline"), " 0");
    EXPECT_TRUE(controls.cmdBaselineEnabled());
    EXPECT_EQ(baseline.baselineThd[0], 0.02);
}

TEST_F(MeterOptionsTest, SetBaselineStoresSixteenKeysAndTellsOnce) {
    baseline.currentThd = {0.015, 0, 1.2345, 12.5, 0.0001, 0, 0, 3};
    baseline.currentDb = {-40, -60.25, -105.2, 0, -5.5, 3.75, -80, -90};
    options.OnCmdBaselineClick();

    // A blank stands where a negative number has its minus sign, and 0.0001 is written without an
    // exponent.
    const char* thdTexts[] = {" 0.015", " 0", " 1.2345", " 12.5", " 0.0001", " 0", " 0", " 3"};
    const char* dbTexts[] = {"-40", "-60.25", "-105.2", " 0", "-5.5", " 3.75", "-80", "-90"};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Stored("THD " + std::to_string(i)), thdTexts[i]);
        EXPECT_EQ(Stored("DB " + std::to_string(i)), dbTexts[i]);
    }
    // The capture also replaces the baseline in memory, so it holds without a reload from the
    // store.
    EXPECT_EQ(baseline.baselineThd, baseline.currentThd);
    EXPECT_EQ(baseline.baselineDb, baseline.currentDb);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Baseline calculations captured");
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::kInformation);
    EXPECT_EQ(messages.shown[0].buttons, MessageButtons::kOk);
    EXPECT_EQ(messages.shown[0].title, "Tarvi Digital Quillon Meter");
}

TEST_F(MeterOptionsTest, SetBaselineDoesNothingWhileTheBaselineIsApplied) {
    controls.SetChkBaselineChecked(true);
    options.OnChkBaselineClick();
    // The click above loaded zeros from the empty store, so a capture that wrongly went through
    // would show here as 5.
    baseline.currentThd.fill(5);
    options.OnCmdBaselineClick();
    EXPECT_EQ(Stored("THD 0"), "<missing>");
    EXPECT_EQ(baseline.baselineThd[0], 0);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(MeterOptionsTest, StartUpWithoutBaselineLeavesTheValuesUnloaded) {
    // A nonzero stored value makes the zero below meaningful: start-up with the box clear skips
    // the load, although clearing the box by a click reloads.
    store.SaveSetting("Settings", "THD 0", " 0.015");
    store.SaveSetting("Settings", "Baseline", " 0");
    options.ApplyStoredOptions();
    EXPECT_FALSE(controls.chkBaselineChecked());
    EXPECT_EQ(baseline.baselineApplied, 0);
    EXPECT_EQ(baseline.baselineThd[0], 0);
    EXPECT_TRUE(controls.cmdBaselineEnabled());
}

TEST_F(MeterOptionsTest, StartUpWithTheBaselineAppliedLoadsIt) {
    store.SaveSetting("Settings", "THD 5", " 0.25");
    store.SaveSetting("Settings", "DB 5", "-70.5");
    store.SaveSetting("Settings", "Baseline", " 1");
    options.ApplyStoredOptions();
    EXPECT_TRUE(controls.chkBaselineChecked());
    EXPECT_EQ(baseline.baselineApplied, 1);
    EXPECT_EQ(baseline.baselineThd[5], 0.25);
    EXPECT_EQ(baseline.baselineDb[5], -70.5);
    EXPECT_FALSE(controls.cmdBaselineEnabled());
}

// One block of a tone on an exact bin at 44100 Hz with harmonics given in fractions of it.
engine::SampleBlock ToneWithHarmonics(double bin, std::initializer_list<std::pair<int, double>> harmonics,
                                      std::int64_t block) {
    engine::SampleBlock samples{};
    for (std::int32_t k = 0; k < engine::kBlockFrames; ++k) {
        // Counts samples from the start of the stream, not of the block, so that consecutive
        // blocks join without a jump in phase.
        const double n = static_cast<double>(block * engine::kBlockFrames + k);
        // A whole bin completes whole cycles in 4096 samples; bin 94 is 94 * 44100 / 4096, about
        // 1012 Hz.
        double value = std::cos(2.0 * std::numbers::pi * bin * n / 4096.0);
        for (const auto& [harmonic, fraction] : harmonics) {
            value += fraction * std::cos(2.0 * std::numbers::pi * harmonic * bin * n / 4096.0);
        }
        // With the harmonics used here the peak stays near 20200, well inside the 16-bit range.
        const auto sample = static_cast<std::int16_t>(std::nearbyint(20000.0 * value));
        samples[static_cast<std::size_t>(2 * k)] = sample;
        samples[static_cast<std::size_t>(2 * k + 1)] = sample;
    }
    return samples;
}

// The meter with its option handlers as the program puts them together, over the settings
// file at `path`.
struct Meter {
    // Constructing a Meter acts as a program start: the stored options are applied before the
    // first block arrives.
    explicit Meter(const std::string& path) : store(path) {
        engine.SetupFilter(25, 44100 / 2 - 100, 44100);
        options.ApplyStoredOptions();
    }
    // Enough blocks of a steady signal for one full published cycle.
    void Feed(double bin, std::initializer_list<std::pair<int, double>> harmonics) {
        engine::SampleBlock out{};
        for (int i = 0; i < 2 * engine::kCycleBlocks; ++i) {
            // The running block number keeps the tone continuous within a feed; the output block
            // is required by the call but not examined.
            engine.ProcessBlock(ToneWithHarmonics(bin, harmonics, blocks++), out);
        }
    }

    PlainMeterControls controls;
    generator::ToneGenerator generator;
    engine::MeterEngine engine{controls, generator};
    QtSettingsStore store;
    RecordingMessages messages;
    // Works on the engine's own baseline state, so a capture sees the engine's readings and a
    // loaded baseline reaches its captions. It must therefore follow the engine, store and
    // messages.
    MeterOptions options{controls, engine.baseline(), store, messages};
    std::int64_t blocks = 0;
};

// The baseline of the measuring chain captured near 1 kHz, the program restarted with the
// baseline applied, then a tone near 2.7 kHz whose 8th and 9th harmonics lie beyond the band:
// those orders show the negated baseline; the dB readings are shown as measured.
TEST(MeterOptionsWithTheEngine, BaselineCapturedAppliedAfterARestartAndShownNegatedOutsideTheBand) {
    // Outlives both meters, which share the settings file inside it.
    TempSettingsFolder folder;
    const std::string path = folder.Path("settings.ini");
    std::array<double, 8> captured{};
    {
        Meter meter(path);
        EXPECT_TRUE(meter.controls.chkAutoChecked()) << "a first start has automatic frequency";
        meter.Feed(94, {{2, 0.001}, {9, 0.0005}});
        ASSERT_TRUE(meter.engine.locked());
        // Capture comes before the box is checked, because Set Baseline does nothing while the
        // baseline is applied.
        meter.options.OnCmdBaselineClick();
        captured = meter.engine.baseline().baselineThd;
        EXPECT_GT(captured[7], 0.0);
        EXPECT_EQ(meter.messages.shown.size(), 1u);
        meter.controls.SetChkBaselineChecked(true);
        meter.options.OnChkBaselineClick();
    }

    Meter meter(path);
    EXPECT_TRUE(meter.controls.chkBaselineChecked());
    EXPECT_FALSE(meter.controls.cmdBaselineEnabled());
    // Exact equality: the captured values must survive being written as text and read back.
    EXPECT_EQ(meter.engine.baseline().baselineThd, captured);
    EXPECT_EQ(meter.store.GetSetting("Settings", "Auto", "?"), "1");

    meter.Feed(250, {{2, 0.01}});
    ASSERT_TRUE(meter.engine.locked());
    // Index 0 is the second harmonic, so 6 and 7 are the eighth and ninth.
    EXPECT_EQ(meter.controls.lbltestCaption(6), FormatFourDecimals(-captured[6]));
    EXPECT_EQ(meter.controls.lbltestCaption(7), FormatFourDecimals(-captured[7]));
    // A second harmonic of 0.01 is 20 * log10(0.01) = -40 dB; the captured one, 0.001 or about -60
    // dB, does not shift it.
    EXPECT_EQ(meter.controls.lblDbCaption(0), "-40.00");
    // The ninth harmonic of bin 250 would fall on bin 2250, past bin 2048 at half the sample rate.
    EXPECT_EQ(meter.controls.lblDbCaption(7), "N/A");
}

}  // namespace
}  // namespace qm::settings
