#include "errorlog/ErrorLog.h"

#include <QDateTime>
#include <QLocale>
#include <QStandardPaths>
#include <fstream>
#include <memory>

#include "errorlog/ErrorReport.h"
#include "settings/SettingValues.h"

namespace qm::errorlog {

std::string DesktopFolder() {
    std::string folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString();
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

ErrorLog::ErrorLog(settings::SettingsStore& settings, audio::SoundSystem& system, FatalErrorWindow& window,
                   std::string folder)
    : settings_(settings), system_(system), window_(window), folder_(std::move(folder)) {
    if (!folder_.empty() && folder_.back() != '/') {
        folder_ += '/';
    }
}

std::string ErrorLog::SoundCardErrorMessage(const std::string& message) {
    return message + "\r\rA file named 'Tarvi Error.txt' has been created on your desktop\r" +
           "If you are unable to resolve this problem, contact Tarvi Software for instuctions to email this "
           "file";
}

void ErrorLog::WriteErrorLog(const std::string& message, std::int32_t number, const std::string& description,
                             const ErrorSelection& selection) {
    try {
        std::unique_ptr<audio::DeviceList> inputs;
        std::unique_ptr<audio::DeviceList> outputs;
        try {
            inputs = system_.GetDSCaptureEnum();
        } catch (const std::exception&) {
        }
        try {
            outputs = system_.GetDSEnum();
        } catch (const std::exception&) {
        }
        ErrorReportInput in;
        in.message = message;
        in.threeMixers = settings::ReadSetting(settings_, settings::kThreeMixers);
        in.errorNumber = number;
        in.errorDescription = description;
        in.outputGuid = selection.outputGuid;
        in.inputGuid = selection.inputGuid;
        in.osMajorVersion = selection.osMajorVersion;
        in.inputDevices = inputs.get();
        in.outputDevices = outputs.get();
        in.timeText =
            QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat).toStdString();
        const std::string report = FormatErrorReport(in);
        std::ofstream file(LogPath(), std::ios::binary | std::ios::app);
        file << report;
    } catch (const std::exception&) {
        // The report is lost; the window still tells the user.
    }
    window_.ShowModal(SoundCardErrorMessage(message));
}

}  // namespace qm::errorlog
