#pragma once
// The stored calibration of the section "Calibration": for each capture device the volts RMS
// of a full-scale sine per channel and the load across its input, for each output device the
// volts RMS of a full-scale sine. Devices are named by their identifiers (the GUID texts of
// the device lists). Plain C++ over the store's interface; called from the window's thread.

#include <array>
#include <string_view>

#include "settings/SettingsStore.h"

namespace qm::settings {

// 0 stands for "not calibrated" in every field.
struct InputCalibration {
    std::array<double, 2> fullScaleVrms{0.0, 0.0};  // left, right
    double loadOhms = 0.0;
};

// Stored values that are not finite numbers above 0 read as 0.
InputCalibration ReadInputCalibration(const SettingsStore& store, std::string_view device);
double ReadOutputCalibration(const SettingsStore& store, std::string_view device);

// Writes every field at once (values not above 0, or not finite, as 0).
void WriteInputCalibration(SettingsStore& store, std::string_view device,
                           const InputCalibration& calibration);
void WriteOutputCalibration(SettingsStore& store, std::string_view device, double fullScaleVrms);

}  // namespace qm::settings
