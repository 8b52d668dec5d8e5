/*
 * Checks how calibration values are keyed per device and what survives a round trip through a
 * store held in memory. Values are written and read as numbers through the calibration functions,
 * while direct GetSetting and SaveSetting calls look at the stored text or plant a bad one. Two
 * device names show that the entries of one do not leak into the other.
 */
#include "settings/CalibrationSettings.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

#include "settings/MemorySettingsStore.h"
#include "settings/SettingKeys.h"

namespace qm::settings {
namespace {

constexpr const char* kCard = "{6B29FC40-CA47-1067-B31D-00DD010662DA}";
constexpr const char* kOther = "{0F6A4E22-2B1B-5C53-9C39-52D0C1D6A3E7}";

TEST(CalibrationSettings, KeysNameTheDeviceAndTheChannel) {
    EXPECT_EQ(InputCalibrationKey(kCard, 0).section(), "Calibration");
    EXPECT_EQ(InputCalibrationKey(kCard, 0).key(), std::string("Input ") + kCard + " Left");
    EXPECT_EQ(InputCalibrationKey(kCard, 1).key(), std::string("Input ") + kCard + " Right");
    EXPECT_EQ(OutputCalibrationKey(kCard).key(), std::string("Output ") + kCard);
    EXPECT_EQ(LoadKey(kCard).key(), std::string("Load ") + kCard);
    EXPECT_EQ(LoadKey(kCard).defaultText(), "0");
    // A 38-character name such as kCard gives a key of 50 characters at most; 60 characters would
    // give 71. The key is refused, not shortened, since shortened keys could make two devices
    // share an entry.
    EXPECT_THROW(InputCalibrationKey(std::string(60, 'x'), 0), std::length_error);
}

TEST(CalibrationSettings, EachDeviceKeepsItsOwnValues) {
    MemorySettingsStore store;
    WriteInputCalibration(store, kCard, {{2.0, 1.95}, 8.0});
    WriteOutputCalibration(store, kCard, 1.228);
    // kOther gets an output value only, so its input values must still read as 0.0 below.
    WriteOutputCalibration(store, kOther, 0.5);
    const InputCalibration read = ReadInputCalibration(store, kCard);
    EXPECT_EQ(read.fullScaleVrms[0], 2.0);
    EXPECT_EQ(read.fullScaleVrms[1], 1.95);
    EXPECT_EQ(read.loadOhms, 8.0);
    EXPECT_EQ(ReadOutputCalibration(store, kCard), 1.228);
    EXPECT_EQ(ReadOutputCalibration(store, kOther), 0.5);
    // A device never calibrated reads as not calibrated.
    const InputCalibration other = ReadInputCalibration(store, kOther);
    EXPECT_EQ(other.fullScaleVrms[0], 0.0);
    EXPECT_EQ(other.fullScaleVrms[1], 0.0);
    EXPECT_EQ(other.loadOhms, 0.0);
    // Positive numbers and zero are stored with a leading space where a minus sign would stand.
    EXPECT_EQ(store.GetSetting("Calibration", std::string("Input ") + kCard + " Left", ""), " 2");
}

TEST(CalibrationSettings, ValuesThatCannotBeACalibrationReadAndWriteAsNone) {
    MemorySettingsStore store;
    const double inf = std::numeric_limits<double>::infinity();
    // Negative, NaN and infinite values each have to end up as 0, the mark for "not calibrated".
    WriteInputCalibration(store, kCard, {{-2.0, std::numeric_limits<double>::quiet_NaN()}, inf});
    EXPECT_EQ(store.GetSetting("Calibration", std::string("Input ") + kCard + " Left", ""), " 0");
    EXPECT_EQ(store.GetSetting("Calibration", std::string("Load ") + kCard, ""), " 0");
    // "1e999" is beyond the range of a double, so it must give 0 and not infinity.
    for (const char* text : {"abc", "-1", "0", "1e999", ""}) {
        // Saved directly, because the write functions would already have turned such values into 0
        // and the read side would go untested.
        store.SaveSetting("Calibration", std::string("Output ") + kCard, text);
        store.SaveSetting("Calibration", std::string("Input ") + kCard + " Right", text);
        EXPECT_EQ(ReadOutputCalibration(store, kCard), 0.0) << text;
        EXPECT_EQ(ReadInputCalibration(store, kCard).fullScaleVrms[1], 0.0) << text;
    }
}

}  // namespace
}  // namespace qm::settings
