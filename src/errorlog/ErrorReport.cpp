/*
 * Builds the report as one string and touches no file. FormatErrorReport drives a small field
 * writer from the opening rule to the closing one: the failure first, then the input devices, the
 * output devices and the time. Each device list is read inside its own try block, so a failing
 * list shortens only its own section and the closing lines are still written.
 */
#include "errorlog/ErrorReport.h"

#include <cstdio>

namespace qm::errorlog {

using namespace qm::audio;

std::string ErrorName(std::int32_t number) {
    switch (number) {
        case DSERR_OUTOFMEMORY:
            return "DSERR_OUTOFMEMORY";
        case DSERR_NOINTERFACE:
            return "DSERR_NOINTERFACE";
        case DSERR_UNSUPPORTED:
            return "DSERR_UNSUPPORTED";
        case DSERR_GENERIC:
            return "DSERR_GENERIC";
        case DSERR_INVALIDPARAM:
            return "DSERR_INVALIDPARAM";
        case DSERR_ALLOCATED:
            return "DSERR_ALLOCATED";
        case DSERR_CONTROLUNAVAIL:
            return "DSERR_CONTROLUNAVAIL";
        case DSERR_INVALIDCALL:
            return "DSERR_INVALIDCALL";
        case DSERR_PRIOLEVELNEEDED:
            return "DSERR_PRIOLEVELNEEDED";
        case DSERR_BADFORMAT:
            return "DSERR_BADFORMAT";
        case DSERR_NODRIVER:
            return "DSERR_NODRIVER";
        case DSERR_ALREADYINITIALIZED:
            return "DSERR_ALREADYINITIALIZED";
        case DSERR_BUFFERLOST:
            return "DSERR_BUFFERLOST";
        case DSERR_OTHERAPPHASPRIO:
            return "DSERR_OTHERAPPHASPRIO";
        case DSERR_UNINITIALIZED:
            return "DSERR_UNINITIALIZED";
        case DSERR_BUFFERTOOSMALL:
            return "DSERR_BUFFERTOOSMALL";
        case DSERR_DS8_REQUIRED:
            return "DSERR_DS8_REQUIRED";
        case DSERR_OBJECTNOTFOUND:
            return "DSERR_OBJECTNOTFOUND";
        default:
            return "DSERR_UNKNOWN";
    }
}

// Converting to unsigned first makes a negative number print as its bit pattern: -1 gives
// FFFFFFFF, and 0 gives a single 0. Eight digits and the terminator fit well within the 16
// characters.
std::string ErrorNumberHex(std::int32_t number) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(static_cast<std::uint32_t>(number)));
    return text;
}

namespace {

// Collects the report's text. A line is either one Ends, or some Continues closed by Ends or
// LineEnd; closed by LineEnd, it keeps its trailing comma.
class Fields {
  public:
    // A quoted field that ends its line.
    void Ends(const std::string& text) { out_ += '"' + text + "\"\r\n"; }
    // A quoted field followed by a comma; the next field goes on the same line.
    void Continues(const std::string& text) { out_ += '"' + text + "\","; }
    // After Continues this closes the open line; after Ends it makes a blank one.
    void LineEnd() { out_ += "\r\n"; }
    std::string Take() { return std::move(out_); }

  private:
    // Take moves this text out, so it must be the last call.
    std::string out_;
};

}  // namespace

std::string FormatErrorReport(const ErrorReportInput& in) {
    Fields f;
    f.LineEnd();
    f.Ends("+++++++++++++++++++++++++++++++++ START ++++++++++++++++++++++++++++++++++++++");
    f.Ends(in.message);
    f.Ends("Three Mixers = " + in.threeMixers);
    f.Ends("Error Description: " + in.errorDescription);
    // The line stays open for the name as its second field: DSERR_NODRIVER gives
    // 88780078/-2005401480/ in the first field and its name in the next.
    f.Continues("Error Number (Hex/Decimal/Description) : " + ErrorNumberHex(in.errorNumber) + "/" +
                std::to_string(in.errorNumber) + "/");
    f.Ends(ErrorName(in.errorNumber));
    f.Ends("Output Guid: " + in.outputGuid);
    f.Ends(" Input Guid: " + in.inputGuid);
    f.Ends("  OsVersion: " + std::to_string(in.osMajorVersion));
    f.Ends("=================== input Devices =======================");
    try {
        // Devices count from 1 up to and including GetCount. A null list skips the loop and leaves
        // the heading with nothing under it.
        for (std::int32_t i = 1; in.inputDevices != nullptr && i <= in.inputDevices->GetCount(); ++i) {
            f.Ends(in.inputDevices->GetDescription(i));
            const std::string guid = in.inputDevices->GetGuid(i);
            f.Continues(guid);
            // The mark needs an exact match, letter case included.
            if (guid == in.inputGuid) {
                f.Continues("****** Selected *******");
            }
            f.LineEnd();
        }
    } catch (const std::exception&) {
        // The list stops at its first failing call; the report goes on.
    }
    f.Ends("==================== Output Devices ========================");
    try {
        for (std::int32_t i = 1; in.outputDevices != nullptr && i <= in.outputDevices->GetCount(); ++i) {
            f.Ends(in.outputDevices->GetDescription(i));
            const std::string guid = in.outputDevices->GetGuid(i);
            f.Continues(guid);
            if (guid == in.outputGuid) {
                f.Continues("****** Selected *******");
            }
            f.LineEnd();
            // Read after the GUID's line has ended, so a failure here still leaves that line
            // complete.
            f.Ends(in.outputDevices->GetName(i));
            f.LineEnd();
        }
    } catch (const std::exception&) {
    }
    f.Ends("Time: " + in.timeText);
    f.Ends("+++++++++++++++++++++++++++++++++ END ++++++++++++++++++++++++++++++++++++++");
    return f.Take();
}

}  // namespace qm::errorlog
