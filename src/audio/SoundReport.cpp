#include "audio/SoundReport.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "audio/PulseSoundSystem.h"

namespace qm::audio {

namespace {

void Describe(std::ostringstream& out, const char* title, const DeviceList& list) {
    out << title << "\r\n";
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
    NotificationHub hub;
    PulseSoundSystem system(hub, LoopbackClock::kVirtual);
    out << system.DescribeServer() << "\r\n";
    try {
        Describe(out, "Output devices of the program:", *system.GetDSEnum());
        Describe(out, "Input devices of the program:", *system.GetDSCaptureEnum());
    } catch (const SoundError& e) {
        out << "The device lists cannot be read: " << e.what() << "\r\n";
    }
    return out.str();
}

int RunSoundReport(const std::vector<std::string_view>& args) {
    if (args.size() != 2) {
        std::fputs("Usage: QuillonMeter --sound-report FILE\n", stderr);
        return 2;
    }
    const std::string path(args[1]);
    const std::string part = path + ".part";
    {
        std::ofstream file(part, std::ios::binary | std::ios::trunc);
        file << SoundReportText();
        if (!file) {
            std::fprintf(stderr, "Cannot write %s\n", part.c_str());
            return 1;
        }
    }
    if (std::rename(part.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "Cannot write %s\n", path.c_str());
        std::remove(part.c_str());
        return 1;
    }
    return 0;
}

}  // namespace qm::audio
