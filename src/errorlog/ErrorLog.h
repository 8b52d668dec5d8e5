#pragma once
// The error log: WriteErrorLog appends one report to "Tarvi Error.txt" in the user's desktop
// folder and shows the fatal sound-card error window. Window thread only.

#include <cstdint>
#include <string>

#include "audio/SoundErrorSink.h"
#include "audio/SoundSystem.h"
#include "errorlog/FatalErrorWindow.h"
#include "settings/SettingsStore.h"

namespace qm::errorlog {

using audio::kDiagnosticsFileName;
using audio::kErrorLogFileName;

// The user's desktop folder, with a trailing '/'; the home folder when there is no desktop
// folder (none is made for the log).
std::string DesktopFolder();

using ErrorSelection = audio::SoundErrorSelection;

class ErrorLog : public audio::SoundErrorSink {
  public:
    // All three outlive the log. `folder`: where the log file goes (the desktop by default;
    // tests give a temporary folder), with or without a trailing '/'. The folder is not made
    // when it is missing: the window then says the report could not be written.
    ErrorLog(settings::SettingsStore& settings, audio::SoundSystem& system, FatalErrorWindow& window,
             std::string folder = DesktopFolder());

    // Appends the report of the failure (`number`, `description`) and shows the window with
    // SoundCardErrorMessage(message). When the file cannot be written, the window says where
    // the report should have gone and why, instead of claiming a file.
    void WriteErrorLog(const std::string& message, std::int32_t number, const std::string& description,
                       const ErrorSelection& selection) override;

    std::string LogPath() const { return folder_ + kErrorLogFileName; }
    // The window's text: the message and where the report is.
    static std::string SoundCardErrorMessage(const std::string& message, bool inHomeFolder = false);

  private:
    settings::SettingsStore& settings_;
    audio::SoundSystem& system_;
    FatalErrorWindow& window_;
    std::string folder_;
};

}  // namespace qm::errorlog
