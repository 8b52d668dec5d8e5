#include "errorlog/ErrorLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "errorlog/ErrorReport.h"
#include "settings/SettingValues.h"

namespace qm::errorlog {

namespace {

std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

std::string HomeFolder() {
    return WithSlash(QDir::homePath().toStdString());
}

}  // namespace

std::string DesktopFolder() {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // A user without a desktop folder gets the log in the home folder; no folder is made.
    if (desktop.isEmpty() || !QFileInfo(desktop).isDir()) {
        return HomeFolder();
    }
    return WithSlash(desktop.toStdString());
}

ErrorLog::ErrorLog(settings::SettingsStore& settings, audio::SoundSystem& system, FatalErrorWindow& window,
                   std::string folder)
    : settings_(settings), system_(system), window_(window), folder_(std::move(folder)) {
    if (!folder_.empty() && folder_.back() != '/') {
        folder_ += '/';
    }
}

std::string ErrorLog::SoundCardErrorMessage(const std::string& message, bool inHomeFolder) {
    return message + "\r\rA file named 'Tarvi Error.txt' has been created " +
           (inHomeFolder ? "in your home folder" : "on your desktop") + "\r" +
           "If you are unable to resolve this problem, contact Tarvi Software for instuctions to email this "
           "file";
}

namespace {

// Appends `report` to the log at `path` in `folder`, which must exist. Returns why it could
// not, or an empty text when it is written. A log that is not a regular file (a FIFO, a
// device) is never opened for writing.
std::string AppendToLog(const std::string& folder, const std::string& path, std::string_view report) {
    if (folder.empty()) {
        return "the desktop folder is not known";
    }
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        return "it is not a regular file";
    }
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        return std::strerror(errno);
    }
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return "it is not a regular file";
    }
    std::string failure;
    while (!report.empty()) {
        const ssize_t written = ::write(fd, report.data(), report.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            failure = std::strerror(errno);
            break;
        }
        report.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::close(fd) != 0 && failure.empty()) {
        failure = std::strerror(errno);
    }
    return failure;
}

// The window's text when the report could not be written: where it should have gone and why,
// instead of a file that does not exist.
std::string UnwrittenLogMessage(const std::string& message, const std::string& path,
                                const std::string& reason) {
    return message + "\r\rThe error report could not be written to '" + path + "' (" + reason + ")\r" +
           "If you are unable to resolve this problem, contact Tarvi Software";
}

}  // namespace

void ErrorLog::WriteErrorLog(const std::string& message, std::int32_t number, const std::string& description,
                             const ErrorSelection& selection) {
    std::string failure;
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
        failure = AppendToLog(folder_, LogPath(), FormatErrorReport(in));
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // The window tells the user in any case; it names the file only when it is there.
    const bool inHomeFolder =
        folder_ == HomeFolder() &&
        folder_ != WithSlash(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString());
    window_.ShowModal(failure.empty() ? SoundCardErrorMessage(message, inHomeFolder)
                                      : UnwrittenLogMessage(message, LogPath(), failure));
}

}  // namespace qm::errorlog
