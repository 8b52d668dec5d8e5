#pragma once
// Where the sound layer reports a failure of its devices: the program's error log, which
// writes a report for the user and shows the fatal sound-card error window. The audio
// streams report through it; the device dialog clears the reports once the devices work.
// Window thread only.

#include <cstdint>
#include <string>

namespace qm::audio {

// The report files the error log leaves in the user's desktop folder.
inline constexpr const char* kErrorLogFileName = "Tarvi Error.txt";
inline constexpr const char* kDiagnosticsFileName = "Tarvi DirectX Test.txt";

// The device selection at the time of the failure.
struct SoundErrorSelection {
    std::string outputGuid;
    std::string inputGuid;
    std::int32_t osMajorVersion = 0;
};

class SoundErrorSink {
  public:
    virtual ~SoundErrorSink() = default;
    // Reports the failure (`message` for the user, the backend's `number` and `description`)
    // and returns when the user has answered the fatal-error window.
    virtual void WriteErrorLog(const std::string& message, std::int32_t number,
                               const std::string& description, const SoundErrorSelection& selection) = 0;
};

}  // namespace qm::audio
