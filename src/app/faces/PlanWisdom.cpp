#include "app/faces/PlanWisdom.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "common/ConsoleMessage.h"
#include "common/OptionParser.h"
#include "common/SafeFileWriter.h"
#include "engine/FftwPlan.h"
#include "engine/SampleBlock.h"

namespace qm::app {
namespace {

// The standard analysis's transform sizes: 40960 points per 19 blocks of a reading, a reading
// spanning what 19 blocks span at 48000 Hz (19 to 76 blocks), both channels in one plan, each
// channel's points one after the other and its bins likewise.
constexpr int kPointsPerSpan = 20 * engine::kBlockFrames;
constexpr int kSpans = 4;

// The plan the analysis makes for `points`, measured (on arrays aligned as the analysis's
// are, so that the measured plan serves its arrays).
bool MeasurePlan(int points) {
    const int bins = points / 2 + 1;
    try {
        engine::FftwArray input(2 * static_cast<std::size_t>(points));
        engine::FftwArray output(4 * static_cast<std::size_t>(bins));
        engine::FftwPlan::MakeRealForwardMany(points, 2, input.data(), points, output.data(), bins,
                                              engine::PlanRigour::kMeasure);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Makes `folder` and its parents that are missing, for the user alone.
bool MakeFolders(const std::string& folder) {
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
}

}  // namespace

std::string PlanWisdomPath() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/') {
        return std::string(cache) + "/quillonmeter/fftw-wisdom";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.cache/quillonmeter/fftw-wisdom";
    }
    return {};
}

bool LoadPlanWisdom() {
    const std::string path = PlanWisdomPath();
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    return engine::ImportWisdomFromFile(path);
}

int RunMeasurePlansCommand(std::span<const std::string_view> args) {
    if (args.size() > 1) {
        PrintMessage(UnknownArgument(args[1], args[0]) + std::string(kHelpHint));
        return 2;
    }
    const std::string path = PlanWisdomPath();
    if (path.empty()) {
        PrintMessage("--measure-plans: no cache folder (neither XDG_CACHE_HOME nor HOME names a folder)");
        return 2;
    }
    LoadPlanWisdom();  // what the file holds stays, measured again where it does not serve
    for (int spans = 1; spans <= kSpans; ++spans) {
        if (!MeasurePlan(spans * kPointsPerSpan)) {
            PrintMessage("--measure-plans: FFTW cannot plan the analysis transform of " +
                         std::to_string(spans * kPointsPerSpan) + " points");
            return 2;
        }
    }
    const std::optional<std::string> wisdom = engine::ExportWisdom();
    if (!wisdom) {
        PrintMessage("--measure-plans: FFTW gives no wisdom to keep");
        return 2;
    }
    const std::string& text = *wisdom;
    const std::string folder = path.substr(0, path.rfind('/'));
    try {
        if (!MakeFolders(folder)) {
            throw SafeFileError(folder, std::strerror(errno));
        }
        SafeFileWriter writer(path);
        writer.Write(text);
        writer.Commit();
    } catch (const SafeFileError& e) {
        PrintMessage(std::string("--measure-plans: ") + e.what());
        return 2;
    }
    std::printf("%s\n", path.c_str());
    return 0;
}

}  // namespace qm::app
