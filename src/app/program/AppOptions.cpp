#include "app/program/AppOptions.h"

#include <sys/utsname.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "app/controls/Version.h"

// The build passes the project's version; the about box and the splash show Version.h's.
static_assert(qm::app::kVersionNumber == QM_PROJECT_VERSION, "Version.h differs from the project's version");

namespace qm::app {

namespace {

bool ParseInt(std::string_view text, int& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool ParseSeconds(std::string_view text, double& value) {
    std::string copy(text);
    char* end = nullptr;
    value = std::strtod(copy.c_str(), &end);
    return !copy.empty() && end == copy.c_str() + copy.size() && std::isfinite(value) && value > 0.0 &&
           value <= 86400.0;
}

}  // namespace

std::optional<AppOptions> ParseAppOptions(std::span<const std::string_view> args, std::string& error) {
    AppOptions options;
    bool sawScreenshot = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--headless") {
            if (!hasValue || !ParseSeconds(args[i + 1], options.seconds)) {
                error = "--headless needs the run's length in seconds (a number above 0)";
                return std::nullopt;
            }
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
        } else if (arg == "--os-major") {
            int major = 0;
            if (!hasValue || !ParseInt(args[i + 1], major) || major < 0) {
                error = "--os-major needs a whole number, 0 or above";
                return std::nullopt;
            }
            options.osMajor = major;
            ++i;
        } else {
            error = "unknown argument \"" + std::string(arg) + "\"";
            return std::nullopt;
        }
    }
    if (!options.headless && (sawScreenshot || options.showWindow || options.start != StartSignal::kNone)) {
        error =
            "--start-current, --start-memory, --screenshot, --spectrum-screenshot and --show-window "
            "belong to --headless";
        return std::nullopt;
    }
    if (!options.headless && !options.printPdf.empty()) {
        error = "--print-pdf belongs to --headless";
        return std::nullopt;
    }
    if (options.checkPath) {
        if (options.headless) {
            error = "--check-path runs without a window of its own: it takes only --settings and --os-major";
            return std::nullopt;
        }
        options.headless = true;  // the whole program on the offscreen platform
    }
    return options;
}

std::string VersionText() {
    return std::string("QuillonMeter ") + QM_PROJECT_VERSION + "\n" + std::string(kVersionComment) + "\n";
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
