/*
 * Drives the Auto and baseline options the way the window does, through click handlers and the
 * start-up step, and checks the controls, the baseline state and the stored text after each.
 * Checking the baseline box loads stored values into the state, while Set Baseline goes the other
 * way and copies the current values into both state and store. The last test runs the whole path
 * twice over one settings file, as a restart would.
 */
#include "settings/MeterOptions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "TempSettingsFolder.h"
#include "TestMeterControls.h"
#include "common/NumberText.h"
#include "settings/MemorySettingsStore.h"
#include "settings/QtSettingsStore.h"

namespace qm::settings {
namespace {

class MeterOptionsTest : public testing::Test {
  protected:
    // The default "<missing>" tells a key that was never written from one stored as empty text or
    // zero.
    std::string Stored(const std::string& key) { return store.GetSetting("Settings", key, "<missing>"); }

    TestMeterControls controls;
    engine::BaselineState baseline;
    MemorySettingsStore store;
    RecordingMessages messages;
    // Must stay the last member: members are built in the order of declaration, and this one is
    // given the four above it.
    MeterOptions options{controls, baseline, store, messages};
};

TEST_F(MeterOptionsTest, AutoClickSwitchesTxtFreqAndStoresTheState) {
    controls.chkAuto = true;
    options.OnChkAutoClick();
    EXPECT_FALSE(controls.txtFreqEnabled);
    EXPECT_EQ(Stored("Auto"), "1");

    controls.chkAuto = false;
    options.OnChkAutoClick();
    EXPECT_TRUE(controls.txtFreqEnabled);
    EXPECT_EQ(Stored("Auto"), "0");
}

TEST_F(MeterOptionsTest, StartUpAppliesTheStoredAutoState) {
    struct Case {
        // nullopt means the key is not stored at all, unlike the case of an empty text.
        std::optional<const char*> stored;
        bool checked;
    };
    // Only text that reads as zero, with or without the leading space, leaves Auto unchecked; a
    // missing, empty or unreadable value counts as checked, and so does "2".
    const Case cases[] = {
        {"1", true},   {std::nullopt, true}, {"0", false}, {" 0", false},
        {"abc", true}, {"2", true},          {"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("<missing>"));
        // Each case gets its own controls, state and store, so nothing stored or switched by an
        // earlier case can make a later one pass.
        TestMeterControls window;
        engine::BaselineState state;
        MemorySettingsStore settings;
        if (c.stored) {
            settings.SaveSetting("Settings", "Auto", *c.stored);
        }
        MeterOptions(window, state, settings, messages).ApplyStoredOptions();
        EXPECT_EQ(window.chkAuto, c.checked);
        EXPECT_EQ(window.txtFreqEnabled, !c.checked);
        // Start-up also writes the state back in plain form: "abc" becomes "1" and " 0" becomes
        // "0".
        EXPECT_EQ(settings.GetSetting("Settings", "Auto", "?"), c.checked ? "1" : "0");
    }
}

TEST_F(MeterOptionsTest, ApplyBaselineLoadsTheStoredValuesAndLocksSetBaseline) {
    // The texts cover how a stored number is read: a leading space is skipped, " 1.25 percent"
    // gives 1.25 from its leading number, and "abc", the too large "1e999" and keys not stored
    // give 0.
    store.SaveSetting("Settings", "THD 0", " 0.015");
    store.SaveSetting("Settings", "THD 1", "-0.5");
    store.SaveSetting("Settings", "THD 2", "abc");
    store.SaveSetting("Settings", "THD 3", " 1.25 percent");
    store.SaveSetting("Settings", "DB 0", "-40.5");
    store.SaveSetting("Settings", "DB 1", "1e999");

    controls.chkBaseline = true;
    options.OnChkBaselineClick();
    EXPECT_EQ(baseline.baselineApplied, 1);
    // The baseline flag is stored with a leading space, unlike Auto, which is stored as a bare "1"
    // or "0".
    EXPECT_EQ(Stored("Baseline"), " 1");
    EXPECT_FALSE(controls.cmdBaselineEnabled);
    const std::array<double, 8> thd{0.015, -0.5, 0, 1.25, 0, 0, 0, 0};
    const std::array<double, 8> db{-40.5, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(baseline.baselineThd, thd);
    EXPECT_EQ(baseline.baselineDb, db);

    // Unchecking enables Set Baseline again and reloads what is stored now.
    store.SaveSetting("Settings", "THD 0", " 0.02");
    controls.chkBaseline = false;
    options.OnChkBaselineClick();
    EXPECT_EQ(baseline.baselineApplied, 0);
    EXPECT_EQ(Stored("Baseline"), " 0");
    EXPECT_TRUE(controls.cmdBaselineEnabled);
    EXPECT_EQ(baseline.baselineThd[0], 0.02);
}

TEST_F(MeterOptionsTest, SetBaselineStoresSixteenKeysAndTellsOnce) {
    // The values cover the stored form: 0.0001 must not turn into an exponent, fractions keep the
    // zero before the point, and a negative number takes no leading space.
    baseline.currentThd = {0.015, 0, 1.2345, 12.5, 0.0001, 0, 0, 3};
    baseline.currentDb = {-40, -60.25, -105.2, 0, -5.5, 3.75, -80, -90};
    options.OnCmdBaselineClick();

    const char* thdTexts[] = {" 0.015", " 0", " 1.2345", " 12.5", " 0.0001", " 0", " 0", " 3"};
    const char* dbTexts[] = {"-40", "-60.25", "-105.2", " 0", "-5.5", " 3.75", "-80", "-90"};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Stored("THD " + std::to_string(i)), thdTexts[i]);
        EXPECT_EQ(Stored("DB " + std::to_string(i)), dbTexts[i]);
    }
    // The capture fills the baseline in memory too, so it matches without a reload from the store.
    EXPECT_EQ(baseline.baselineThd, baseline.currentThd);
    EXPECT_EQ(baseline.baselineDb, baseline.currentDb);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Baseline calculations captured");
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::kInformation);
    EXPECT_EQ(messages.shown[0].buttons, MessageButtons::kOk);
    EXPECT_EQ(messages.shown[0].title, "Tarvi Digital Quillon Meter");
}

TEST_F(MeterOptionsTest, SetBaselineDoesNothingWhileTheBaselineIsApplied) {
    controls.chkBaseline = true;
    options.OnChkBaselineClick();
    // The 5s differ from the zeros loaded from the empty store, so a capture that went ahead would
    // show in both the state and the store.
    baseline.currentThd.fill(5);
    options.OnCmdBaselineClick();
    EXPECT_EQ(Stored("THD 0"), "<missing>");
    EXPECT_EQ(baseline.baselineThd[0], 0);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(MeterOptionsTest, StartUpWithoutBaselineLeavesTheValuesUnloaded) {
    // A value is stored on purpose: if start-up loaded it despite the flag, baselineThd[0] would
    // be 0.015 and not 0.
    store.SaveSetting("Settings", "THD 0", " 0.015");
    store.SaveSetting("Settings", "Baseline", " 0");
    options.ApplyStoredOptions();
    EXPECT_FALSE(controls.chkBaseline);
    EXPECT_EQ(baseline.baselineApplied, 0);
    EXPECT_EQ(baseline.baselineThd[0], 0);
    EXPECT_TRUE(controls.cmdBaselineEnabled);
}

// A baseline captured, then the program restarted with the baseline applied: an order whose
// harmonics lie outside the band averages 0, so the meter shows the negated baseline.
TEST(MeterOptionsRestart, CapturedBaselineIsAppliedAfterARestart) {
    // Declared before the stores, so the folder is destroyed after them.
    TempSettingsFolder folder;
    const std::string path = folder.Path("settings.ini");
    RecordingMessages messages;
    {
        // The inner block is the first run; its controls, state and store are gone before the
        // second run starts.
        TestMeterControls controls;
        engine::BaselineState baseline;
        QtSettingsStore store(path);
        MeterOptions options(controls, baseline, store, messages);
        options.ApplyStoredOptions();
        baseline.currentThd = {0.0412, 0.0391, 0.0377, 0.0366, 0.0201, 0.0183, 0.0161, 0.015};
        baseline.currentDb = {-68.1, -71.3, -80.02, -85, -90.5, -95.25, -99.9, -101.75};
        // The capture has to come before the box is checked, because Set Baseline does nothing
        // while the baseline is applied.
        options.OnCmdBaselineClick();
        controls.chkBaseline = true;
        options.OnChkBaselineClick();
    }
    TestMeterControls controls;
    engine::BaselineState baseline;
    QtSettingsStore store(path);
    // The second run starts from fresh controls and state, so the baseline checked below can only
    // have come through the store.
    MeterOptions(controls, baseline, store, messages).ApplyStoredOptions();
    EXPECT_TRUE(controls.chkBaseline);
    EXPECT_FALSE(controls.cmdBaselineEnabled);
    EXPECT_EQ(baseline.baselineApplied, 1);
    EXPECT_EQ(baseline.baselineThd[7], 0.015);
    EXPECT_EQ(baseline.baselineDb[7], -101.75);
    // An average of 0 less the baseline of 0.015 gives -0.015, shown as "-0.0150" with four
    // decimals.
    EXPECT_EQ(FormatFourDecimals(0.0 - baseline.baselineThd[7]), "-0.0150");
    EXPECT_TRUE(controls.chkAuto) << "a first start stores \"Auto\" as \"1\"";
    EXPECT_EQ(store.GetSetting("Settings", "Auto", "?"), "1");
    // Both runs share messages, so the count of one shows that the restart itself adds none to the
    // one from the capture.
    EXPECT_EQ(messages.shown.size(), 1u);
}

}  // namespace
}  // namespace qm::settings
