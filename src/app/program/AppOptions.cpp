/*
 * Turns the arguments of a windowed or headless run into AppOptions, or into one line of error
 * text. ParseOptions reads them against a table of rows and rules; ParseAppOptions then copies the
 * values out and tests the combinations that the table's rule does not cover. The tests run in a
 * fixed order, and the first that fails decides the message. CollidingOutputs comes last, over the
 * output paths that were accepted. The version text and the kernel's major number stand apart from
 * the parsing.
 */
#include "app/program/AppOptions.h"

#include <sys/utsname.h>

#include <climits>
#include <cstdint>
#include <iterator>
#include <utility>

#include "app/controls/Version.h"
#include "app/faces/ConventionOptions.h"
#include "common/NumberText.h"
#include "common/OptionParser.h"
#include "common/SameFile.h"

namespace qm::app {

namespace {

// A day, in seconds. The text of the --headless row spells the same number out, so the two have to
// change together.
constexpr double kMaxHeadlessSeconds = 86400.0;

// The files a run writes, by option, with the settings file that the run saves at its end:
// two on one path would leave one of them lost.
std::optional<std::string> CollidingOutputs(const AppOptions& options) {
    // A new option that writes a file needs a row here to be compared with the others.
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
        // Starting at i + 1 compares each pair once: the first path with the second and third, the
        // second with the third.
        for (std::size_t j = i + 1; j < std::size(outputs); ++j) {
            if (!outputs[j].second->empty() && SameFile(*path, *outputs[j].second)) {
                return std::string(name) + " and " + outputs[j].first + " name the same file " + *path;
            }
        }
    }
    return std::nullopt;
}

constexpr OptionRow kAppOptions[] = {
    {.name = "--headless",
     .kind = ValueKind::kDecimal,
     .needs = "the run's length in seconds (a plain decimal number from 0 to 86400; 0 runs until ended)",
     .min = 0.0,
     .max = kMaxHeadlessSeconds,
     .empty = true},
    Flag("--check-path"),
    kSettingsOption,
    {.name = "--screenshot", .kind = ValueKind::kText, .needs = "the path of a PNG file"},
    {.name = "--print-pdf", .kind = ValueKind::kText, .needs = "the path of a PDF file"},
    {.name = "--spectrum-screenshot", .kind = ValueKind::kText, .needs = "the path of a PNG file"},
    Flag("--show-window"),
    Flag("--start-current"),
    Flag("--start-memory"),
    {.name = "--serve",
     .kind = ValueKind::kWhole,
     .needs = "a port number, 0 to 65535 (0: any free port)",
     .min = 0,
     .max = 65535,
     .empty = true},
    kOsMajorOption,
};
// Because both cannot be given, the order in which ParseAppOptions asks for them does not matter.
constexpr OptionRule kAppRules[] = {{OptionRule::Kind::kExcludes, "--start-current", "--start-memory", {}}};

}  // namespace

std::optional<AppOptions> ParseAppOptions(std::span<const std::string_view> args, std::string& error) {
    const OptionTable table{
        .face = {}, .groups = {kAppOptions, ConventionOptionGroup(), StoreOptionGroup()}, .rules = kAppRules};
    const std::optional<ParsedOptions> parsed = ParseOptions(args, table, error);
    if (!parsed) {
        return std::nullopt;
    }
    // The sweep, plan and measure fields stay unset here; the options that belong to them are not
    // in this table.
    AppOptions options;
    options.headless = parsed->Has("--headless");
    // Without --headless this is 0.0 too, the same as "--headless 0", so later tests have to look
    // at headless as well as at seconds.
    options.seconds = parsed->Number("--headless").value_or(0.0);
    options.checkPath = parsed->Has("--check-path");
    options.settingsFile = std::string(parsed->Value("--settings"));
    options.screenshot = std::string(parsed->Value("--screenshot"));
    options.printPdf = std::string(parsed->Value("--print-pdf"));
    options.spectrumScreenshot = std::string(parsed->Value("--spectrum-screenshot"));
    const bool sawScreenshot = parsed->Has("--screenshot") || parsed->Has("--spectrum-screenshot");
    options.showWindow = parsed->Has("--show-window");
    options.start = parsed->Has("--start-current")  ? StartSignal::kCurrent
                    : parsed->Has("--start-memory") ? StartSignal::kMemory
                                                    : StartSignal::kNone;
    if (const std::optional<double> port = parsed->Number("--serve")) {
        // The number arrives as a double; the row's range of 0 to 65535 fits an int. Port 0 is a
        // value of its own, any free port, so "not given" has to remain an empty optional.
        options.servePort = static_cast<int>(*port);
    }
    options.osMajor = OsMajorOf(*parsed);
    options.conventions = ConventionsOf(*parsed);
    options.store = StoreOptionsOf(*parsed);
    // Up to the --check-path block below, headless means that --headless itself was given, which
    // is why checkPath is asked for separately here.
    if (options.store.anyGiven && !options.checkPath && !options.headless) {
        error = GoWith({"--store", "--name", "--dut", "--operator", "--notes", "--library"},
                       "--check-path, --headless, --sweep-frequency, --sweep-level and --run-plan");
        return std::nullopt;
    }
    if (!CheckStoreOptions(options.store, error)) {
        return std::nullopt;
    }
    // This also refuses "--check-path --screenshot a.png", as headless is not yet set for a path
    // check.
    if (!options.headless && (sawScreenshot || options.showWindow || options.start != StartSignal::kNone)) {
        error = GoWith(
            {"--start-current", "--start-memory", "--screenshot", "--spectrum-screenshot", "--show-window"},
            "--headless");
        return std::nullopt;
    }
    // A run of 0 seconds has no set end, so the pictures, the PDF and the stored result are
    // refused for it.
    if (options.headless && options.seconds == 0.0 &&
        (sawScreenshot || !options.printPdf.empty() || options.store.store)) {
        error =
            "--screenshot, --spectrum-screenshot, --print-pdf and --store need a run of some seconds, not "
            "--headless 0";
        return std::nullopt;
    }
    // The path check takes no conventions even next to --headless: "--check-path --headless 5
    // --bandwidth 20k" ends here, before the two options are found to exclude each other.
    if ((!options.headless || options.checkPath) && options.conventions.any()) {
        error = GoWith({"--bandwidth", "--highpass", "--weighting", "--thdn-reference"}, "--headless",
                       "the window sets them in Setup > Standard Readings");
        return std::nullopt;
    }
    if (!options.headless && !options.printPdf.empty()) {
        error = GoesWith("--print-pdf", "--headless");
        return std::nullopt;
    }
    if (options.checkPath) {
        if (options.headless || options.servePort) {
            error = Excludes("--check-path", options.headless ? "--headless" : "--serve",
                             "the check runs without a window of its own");
            return std::nullopt;
        }
        // Has to stay below the tests above. Set earlier, it would let --screenshot through with
        // --check-path, and "--check-path --store" would be refused as a headless run of 0
        // seconds.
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
    // Reads digits up to the first other character, so "10.2" gives 1, then 1 * 10 + 0 = 10, and
    // stops at the dot. A release that does not begin with a digit gives 0, the same as a failed
    // uname.
    int major = 0;
    const char* p = name.release;
    while (*p >= '0' && *p <= '9') {
        major = major * 10 + (*p - '0');
        ++p;
    }
    return major;
}

}  // namespace qm::app
