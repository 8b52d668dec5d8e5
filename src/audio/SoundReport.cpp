/*
 * Gathers a text about the sound server and the program's device lists and writes it to the path
 * given on the command line. RunSoundReport checks the arguments and opens the writer before
 * SoundReportText builds the text, and commits last. A SoundError from the lists becomes a line of
 * the report, while bad usage or a SafeFileError gives exit code 2.
 */
#include "audio/SoundReport.h"

#include <chrono>
#include <ctime>
#include <optional>
#include <span>
#include <sstream>

#include "audio/PulseSoundSystem.h"
#include "common/ConsoleMessage.h"
#include "common/OptionParser.h"
#include "common/SafeFileWriter.h"

namespace qm::audio {

namespace {

void Describe(std::ostringstream& out, const char* title, const DeviceList& list) {
    out << title << "\r\n";
    // Entries count from 1, so GetCount() itself is the last index; an empty list leaves only the
    // title.
    for (std::int32_t i = 1; i <= list.GetCount(); ++i) {
        out << "  " << i << ": " << list.GetDescription(i) << "\r\n     " << list.GetGuid(i) << "  "
            << list.GetName(i) << "\r\n";
    }
}

}  // namespace

std::string SoundReportText() {
    std::ostringstream out;
    const std::time_t now = std::time(nullptr);
    char when[64];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    out << "Sound system report, " << when << "\r\n\r\n";
    // Declared before the system, which keeps a reference to it, so that it is destroyed after it.
    NotificationHub hub;
    PulseSoundSystem system(hub, LoopbackClock::kVirtual);
    out << system.DescribeServer() << "\r\n";
    // A failure keeps the text so far: if the input list throws, the server's part and the output
    // list stay.
    try {
        Describe(out, "Output devices of the program:", *system.GetDSEnum());
        Describe(out, "Input devices of the program:", *system.GetDSCaptureEnum());
    } catch (const SoundError& e) {
        out << "The device lists cannot be read: " << e.what() << "\r\n";
    }
    return out.str();
}

int RunSoundReport(const std::vector<std::string_view>& args) {
    const OptionTable table{.face = args.front(), .groups = {}, .operand = true};
    std::string error;
    // args must not be empty: its first entry is the option's own name, skipped here.
    const std::optional<ParsedOptions> options =
        ParseOptions(std::span<const std::string_view>(args).subspan(1), table, error);
    if (options && options->operand().empty()) {
        error = "--sound-report needs the path of the report file";
    }
    if (!options || options->operand().empty()) {
        PrintMessage(error + std::string(kHelpHint));
        return 2;
    }
    const std::string path(options->operand());
    // The file appears only when complete; a path that cannot take it (a folder, a device,
    // a folder that cannot be written) is refused before the sound server is asked.
    try {
        SafeFileWriter file(path);
        file.Write(SoundReportText());
        file.Commit();
    } catch (const SafeFileError& e) {
        PrintMessage("the sound report " + path + " cannot be written: " + e.reason());
        return 2;
    }
    return 0;
}

}  // namespace qm::audio
