/*
 * Maps calibration values to keys built from a role word and the device identifier, and passes
 * numbers through the same filter on the way in and out. Readers therefore never return a
 * negative, infinite or NaN value, whatever text the store holds.
 */
#include "settings/CalibrationSettings.h"

#include <cmath>
#include <string>

#include "settings/SettingKeys.h"
#include "settings/SettingValues.h"
#include "settings/SettingsWriteGroup.h"

namespace qm::settings {
namespace {

constexpr std::string_view kNotCalibrated = "0";

// The isfinite test is needed for infinity, which would pass the comparison with 0; NaN fails
// both.
double Usable(double value) {
    return std::isfinite(value) && value > 0.0 ? value : 0.0;
}

// For the word "Input", device "X" and suffix " Left", the stem is "Input X". Changing the words
// or blanks would leave values already stored under the old keys unread.
SettingKey DeviceKey(std::string_view word, std::string_view device, std::string_view suffix) {
    std::string stem(word);
    stem += ' ';
    stem += device;
    return SettingKey(kCalibrationSection, stem, suffix, kNotCalibrated);
}

}  // namespace

SettingKey InputCalibrationKey(std::string_view device, int channel) {
    // Channel 0 is left and any other number is right.
    return DeviceKey("Input", device, channel == 0 ? " Left" : " Right");
}

SettingKey OutputCalibrationKey(std::string_view device) {
    return DeviceKey("Output", device, {});
}

SettingKey LoadKey(std::string_view device) {
    return DeviceKey("Load", device, {});
}

InputCalibration ReadInputCalibration(const SettingsStore& store, std::string_view device) {
    InputCalibration calibration;
    for (int channel = 0; channel < 2; ++channel) {
        calibration.fullScaleVrms[static_cast<std::size_t>(channel)] =
            Usable(ReadNumberAtStart(store, InputCalibrationKey(device, channel)));
    }
    calibration.loadOhms = Usable(ReadNumberAtStart(store, LoadKey(device)));
    return calibration;
}

double ReadOutputCalibration(const SettingsStore& store, std::string_view device) {
    return Usable(ReadNumberAtStart(store, OutputCalibrationKey(device)));
}

void WriteInputCalibration(SettingsStore& store, std::string_view device,
                           const InputCalibration& calibration) {
    // A named local, so that the group lasts until the function returns and spans both channel
    // writes and the load.
    SettingsWriteGroup group(store);
    for (int channel = 0; channel < 2; ++channel) {
        WriteNumberText(store, InputCalibrationKey(device, channel),
                        Usable(calibration.fullScaleVrms[static_cast<std::size_t>(channel)]));
    }
    WriteNumberText(store, LoadKey(device), Usable(calibration.loadOhms));
}

void WriteOutputCalibration(SettingsStore& store, std::string_view device, double fullScaleVrms) {
    WriteNumberText(store, OutputCalibrationKey(device), Usable(fullScaleVrms));
}

}  // namespace qm::settings
