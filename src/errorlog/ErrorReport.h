#pragma once
// The text of one error-log report: the failure, the selected devices, the system's major
// version and every device of both lists, as quoted comma-separated fields with CR LF line
// ends. Plain C++; the caller writes the text to the log file.

#include <cstdint>
#include <string>

#include "audio/SoundSystem.h"

namespace qm::errorlog {

// The name of an error number ("DSERR_NODRIVER"), "DSERR_UNKNOWN" for any other number.
std::string ErrorName(std::int32_t number);

// Upper-case hexadecimal without prefix or leading zeros; a negative number as its 32-bit
// two's complement (88780078 for DSERR_NODRIVER).
std::string ErrorNumberHex(std::int32_t number);

struct ErrorReportInput {
    std::string message;           // the caller's message (may hold CR)
    std::string threeMixers;       // value of the setting "SoundCard"/"ThreeMixers"
    std::int32_t errorNumber = 0;  // the error being reported
    std::string errorDescription;
    std::string outputGuid;
    std::string inputGuid;
    std::int32_t osMajorVersion = 0;
    // The lists, or null when they could not be read; a failing list call ends that list.
    const audio::DeviceList* inputDevices = nullptr;
    const audio::DeviceList* outputDevices = nullptr;
    std::string timeText;  // the current date and time in the user's format
};

std::string FormatErrorReport(const ErrorReportInput& input);

}  // namespace qm::errorlog
