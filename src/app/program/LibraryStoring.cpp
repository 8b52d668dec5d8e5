/*
 * Builds library records from the command line's options, the window's state and the settings, and
 * hands them to the measurement library. Make only reads, so it works whether or not a library is
 * open. Store and StoreWithSteps use library_ unchecked and need a successful Open with storing
 * wanted, while StoreQuietly opens the library itself on first use. Each library error raised
 * while opening or storing is caught here and becomes a message with false, or a returned text.
 */
#include "app/program/LibraryStoring.h"

#include <QSysInfo>

#include "app/window/MainWindow.h"
#include "audio/AudioStreams.h"
#include "common/ConsoleMessage.h"
#include "common/DeviceGuid.h"
#include "common/SampleFormat.h"
#include "common/Version.h"
#include "settings/SettingKeys.h"
#include "settings/SettingValues.h"
#include "settings/SettingsStore.h"

namespace qm::app {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A calibration figure, or null where the channel is not calibrated (0 or below).
QJsonValue Figure(double value) {
    // NaN fails the comparison as well, so it also becomes null: 2.0 stays 2.0, while 0, -1 and
    // NaN are written as null.
    return value > 0.0 ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

}  // namespace

// Without --store this succeeds with library_ still null, so true alone does not permit a call to
// Store; callers ask wanted() as well.
bool LibraryStoring::Open() {
    if (!options_.store) {
        return true;
    }
    // Finding the location can throw the same error as opening it, so both stand inside the try.
    try {
        library_ =
            std::make_unique<library::MeasurementLibrary>(LibraryLocationFor(options_.library, store_));
    } catch (const library::LibraryError& e) {
        PrintMessage(std::string("the measurement cannot be stored: ") + e.what());
        return false;
    }
    return true;
}

// Fills in the description and the context only; the caller adds the measured data before storing.
library::Measurement LibraryStoring::Make(library::MeasurementKind kind, frmMain& window,
                                          const QJsonObject& extra) const {
    library::Measurement m;
    m.kind = kind;
    m.createdUtc = library::UtcNowText();
    m.station = QSysInfo::machineHostName().toStdString();
    m.name = options_.name;
    m.dutSerial = options_.dutSerial;
    m.operatorName = options_.operatorName;
    m.notes = options_.notes;
    QJsonObject context;
    context.insert(QStringLiteral("program_version"), Q(kVersionNumber));
    context.insert(QStringLiteral("sample_rate"), window.sampleRate());
    context.insert(QStringLiteral("format"), Q(SampleFormatText(window.sampleFormat())));
    const audio::AudioStreams* streams = window.streams();
    bool builtIn = false;
    // Without streams the "devices" entry is left out, and only the settings below can tell
    // whether the built-in card is in use.
    if (streams != nullptr) {
        QJsonObject devices;
        devices.insert(QStringLiteral("output"), Q(streams->outputDescription()));
        devices.insert(QStringLiteral("input"), Q(streams->inputDescription()));
        context.insert(QStringLiteral("devices"), devices);
        builtIn = streams->outputDescription() == kLoopbackOutputDescription ||
                  streams->inputDescription() == kLoopbackInputDescription;
    }
    if (store_ != nullptr) {
        const std::string output = settings::ReadSetting(*store_, settings::kOutput);
        const std::string input = settings::ReadSetting(*store_, settings::kInput);
        // One side on the built-in card is enough, and a match found in the streams is kept
        // whatever the settings say. The model is known only from the settings, so it is recorded
        // only when there is a store.
        builtIn =
            builtIn || output == DeviceGuid(kLoopbackOutputName) || input == DeviceGuid(kLoopbackInputName);
        if (builtIn) {
            const std::string model = settings::ReadSetting(*store_, settings::kLoopbackModel);
            context.insert(QStringLiteral("built_in_card_model"),
                           model.empty() ? QStringLiteral("default") : Q(model));
        }
    }
    context.insert(QStringLiteral("built_in_card"), builtIn);
    const settings::InputCalibration input = window.inputCalibration();
    QJsonObject calibration;
    calibration.insert(QStringLiteral("input_left_vrms"), Figure(input.fullScaleVrms[0]));
    calibration.insert(QStringLiteral("input_right_vrms"), Figure(input.fullScaleVrms[1]));
    calibration.insert(QStringLiteral("load_ohms"), Figure(input.loadOhms));
    calibration.insert(QStringLiteral("output_vrms"), Figure(window.outputCalibration()));
    context.insert(QStringLiteral("calibration"), calibration);
    // Runs last because insert replaces the value of an existing key: a "sample_rate" in `extra`
    // wins over the window's. The merge is not deep, so a "calibration" in `extra` would replace
    // that whole object.
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        context.insert(it.key(), it.value());
    }
    m.context = context;
    return m;
}

// Returns true so that the storing methods can report and succeed in one expression. Their library
// call is evaluated first, so when it throws, nothing is announced.
bool LibraryStoring::Said(std::int64_t id) {
    PrintMessage("stored as measurement " + std::to_string(id) + " in " + library_->location().Describe());
    return true;
}

bool LibraryStoring::Store(const library::Measurement& measurement) {
    try {
        return Said(library_->Store(measurement));
    } catch (const library::LibraryError& e) {
        PrintMessage(std::string("the measurement cannot be stored: ") + e.what());
        return false;
    }
}

// Does not look at options_.store: the call itself is the request to store. The library stays open
// for later calls; if opening throws, library_ remains null and the next call tries again.
std::string LibraryStoring::StoreQuietly(const library::Measurement& measurement) {
    try {
        if (!library_) {
            library_ =
                std::make_unique<library::MeasurementLibrary>(LibraryLocationFor(options_.library, store_));
        }
        library_->Store(measurement);
    } catch (const library::LibraryError& e) {
        return e.what();
    }
    return {};
}

// The run and its steps go to the library in a single call, so one id is announced for all of
// them.
bool LibraryStoring::StoreWithSteps(const library::Measurement& run,
                                    const std::vector<library::Measurement>& steps) {
    try {
        return Said(library_->StoreWithSteps(run, steps));
    } catch (const library::LibraryError& e) {
        PrintMessage(std::string("the measurement cannot be stored: ") + e.what());
        return false;
    }
}

}  // namespace qm::app
