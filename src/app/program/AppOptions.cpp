#include "app/program/AppOptions.h"

#include <sys/utsname.h>

#include <climits>
#include <cstdint>
#include <iterator>
#include <set>
#include <utility>

#include "app/controls/Version.h"
#include "common/NumberText.h"
#include "common/SameFile.h"

namespace qm::app {

namespace {

constexpr double kMaxHeadlessSeconds = 86400.0;

// The files a run writes, by option, with the settings file that the run saves at its end:
// two on one path would leave one of them lost.
std::optional<std::string> CollidingOutputs(const AppOptions& options) {
    const std::pair<const char*, const std::string*> outputs[] = {
        {"--screenshot", &options.screenshot},
        {"--print-pdf", &options.printPdf},
        {"--spectrum-screenshot", &options.spectrumScreenshot},
    };
    for (std::size_t i = 0; i < std::size(outputs); ++i) {
        const auto& [name, path] = outputs[i];
        if (path->empty()) {
            continue;
        }
        if (!options.settingsFile.empty() && SameFile(*path, options.settingsFile)) {
            return std::string(name) + " " + *path + " is the --settings file; choose another file";
        }
        for (std::size_t j = i + 1; j < std::size(outputs); ++j) {
            if (!outputs[j].second->empty() && SameFile(*path, *outputs[j].second)) {
                return std::string(name) + " and " + outputs[j].first + " name the same file " + *path;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<AppOptions> ParseAppOptions(std::span<const std::string_view> args, std::string& error) {
    AppOptions options;
    bool sawScreenshot = false;
    std::set<std::string_view> given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg.starts_with("--") && !given.insert(arg).second) {
            error = std::string(arg) + " is given twice";
            return std::nullopt;
        }
        const engine::ConventionOption convention =
            engine::ReadConventionOption(args, i, options.conventions, error);
        if (convention == engine::ConventionOption::kRefused) {
            return std::nullopt;
        }
        if (convention == engine::ConventionOption::kRead) {
            continue;
        }
        if (arg == "--headless") {
            const std::optional<double> seconds = hasValue ? ParseDecimal(args[i + 1]) : std::nullopt;
            if (!seconds || *seconds < 0.0 || *seconds > kMaxHeadlessSeconds) {
                error =
                    "--headless needs the run's length in seconds (a plain decimal number from 0 to 86400; "
                    "0 runs until ended)";
                return std::nullopt;
            }
            options.seconds = *seconds;
            options.headless = true;
            ++i;
        } else if (arg == "--check-path") {
            options.checkPath = true;
        } else if (arg == "--settings") {
            if (!hasValue || args[i + 1].empty()) {
                error = "--settings needs the path of a settings file";
                return std::nullopt;
            }
            options.settingsFile = std::string(args[++i]);
        } else if (arg == "--screenshot") {
            if (!hasValue || args[i + 1].empty()) {
                error = "--screenshot needs the path of a PNG file";
                return std::nullopt;
            }
            options.screenshot = std::string(args[++i]);
            sawScreenshot = true;
        } else if (arg == "--print-pdf") {
            if (!hasValue || args[i + 1].empty()) {
                error = "--print-pdf needs the path of a PDF file";
                return std::nullopt;
            }
            options.printPdf = std::string(args[++i]);
        } else if (arg == "--spectrum-screenshot") {
            if (!hasValue || args[i + 1].empty()) {
                error = "--spectrum-screenshot needs the path of a PNG file";
                return std::nullopt;
            }
            options.spectrumScreenshot = std::string(args[++i]);
            sawScreenshot = true;
        } else if (arg == "--show-window") {
            options.showWindow = true;
        } else if (arg == "--start-current" || arg == "--start-memory") {
            if (options.start != StartSignal::kNone) {
                error = "--start-current and --start-memory exclude each other and are given once";
                return std::nullopt;
            }
            options.start = arg == "--start-current" ? StartSignal::kCurrent : StartSignal::kMemory;
        } else if (arg == "--serve") {
            const std::optional<std::int64_t> port =
                hasValue ? ParseWhole(args[i + 1], 0, 65535) : std::nullopt;
            if (!port) {
                error = "--serve needs a port number, 0 to 65535 (0: any free port)";
                return std::nullopt;
            }
            options.servePort = static_cast<int>(*port);
            ++i;
        } else if (arg == "--os-major") {
            if (!ReadOsMajor(args, i, options.osMajor, error)) {
                return std::nullopt;
            }
        } else if (const StoreArgument read = ReadStoreArgument(args, i, options.store, error);
                   read != StoreArgument::kOther) {
            if (read == StoreArgument::kBad) {
                return std::nullopt;
            }
        } else {
            error = "unknown argument \"" + std::string(arg) + "\"";
            return std::nullopt;
        }
    }
    if (options.store.anyGiven && !options.checkPath) {
        error =
            "--store, --name, --dut, --operator, --notes and --library belong to --check-path, "
            "--sweep-frequency, "
            "--sweep-level and --run-plan";
        return std::nullopt;
    }
    if (!CheckStoreOptions(options.store, error)) {
        return std::nullopt;
    }
    if (!options.headless && (sawScreenshot || options.showWindow || options.start != StartSignal::kNone)) {
        error =
            "--start-current, --start-memory, --screenshot, --spectrum-screenshot and --show-window "
            "belong to --headless";
        return std::nullopt;
    }
    if (options.headless && options.seconds == 0.0 && (sawScreenshot || !options.printPdf.empty())) {
        error =
            "--screenshot, --spectrum-screenshot and --print-pdf need a run of some seconds, not --headless "
            "0";
        return std::nullopt;
    }
    if ((!options.headless || options.checkPath) && options.conventions.any()) {
        error =
            "--bandwidth, --highpass, --weighting and --thdn-reference belong to --headless (the window "
            "sets them in Setup > Standard Readings)";
        return std::nullopt;
    }
    if (!options.headless && !options.printPdf.empty()) {
        error = "--print-pdf belongs to --headless";
        return std::nullopt;
    }
    if (options.checkPath) {
        if (options.headless || options.servePort) {
            error =
                "--check-path runs without a window of its own: it takes only --settings, --os-major and "
                "--store";
            return std::nullopt;
        }
        options.headless = true;  // the whole program on the offscreen platform
    }
    if (const std::optional<std::string> collision = CollidingOutputs(options)) {
        error = *collision;
        return std::nullopt;
    }
    return options;
}

std::string VersionText() {
    return "QuillonMeter " + std::string(kVersionNumber) + "\n" + std::string(kVersionComment) + "\n";
}

int KernelMajorVersion() {
    utsname name{};
    if (uname(&name) != 0) {
        return 0;
    }
    int major = 0;
    const char* p = name.release;
    while (*p >= '0' && *p <= '9') {
        major = major * 10 + (*p - '0');
        ++p;
    }
    return major;
}

}  // namespace qm::app
