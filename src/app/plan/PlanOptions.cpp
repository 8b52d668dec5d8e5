/*
 * Turns the command line of a plan run into checked options, and checks a plan against a stream
 * rate. ParsePlanOptions reads the arguments, then tests the output paths, then loads the plan,
 * and stops at the first failure with a message in error. The options and the plan file can both
 * name the device and the operator, and the merged names also go to the store options. PlanRate
 * and PlanProblemsAtRate keep no state; the first picks the rate and the second lists what cannot
 * be played at it.
 */
#include "app/plan/PlanOptions.h"

#include <sys/stat.h>

#include <utility>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include "common/ConsoleMessage.h"
#include "common/NumberText.h"
#include "common/OptionParser.h"
#include "common/SafeFileWriter.h"
#include "common/SameFile.h"
#include "common/SampleRates.h"

namespace qm::app {

namespace {

// The plan file's text; false with `error` when it cannot be read.
bool ReadPlanText(const std::string& path, std::string& text, std::string& error) {
    struct stat info {};
    // Follows symbolic links, so a link to a regular file is accepted.
    if (stat(path.c_str(), &info) != 0) {
        error = "the plan " + path + " cannot be read: " + std::strerror(errno);
        return false;
    }
    // Tested before the file is opened: a directory has no text to read, and opening a named pipe
    // could block until something writes to it.
    if (!S_ISREG(info.st_mode)) {
        error = "the plan " + path + " is not a file";
        return false;
    }
    // A file of exactly the limit is still accepted. The size is tested before reading, so a huge
    // file is not loaded into memory.
    if (static_cast<std::size_t>(info.st_size) > kLargestPlanBytes) {
        error = "the plan " + path + " is larger than 1 MiB";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    // Catches a failed open. An empty file sets the fail bit of content, not of file, so it passes
    // as empty text and is left to the plan reader.
    if (!file) {
        error = "the plan " + path + " cannot be read";
        return false;
    }
    text = content.str();
    return true;
}

// ReadPlanArguments fetches the values by these same names, so a row renamed here must be renamed
// there.
constexpr OptionRow kPlanOptions[] = {
    {.name = "--run-plan", .kind = ValueKind::kText, .needs = "the path of a plan file"},
    {.name = "--junit", .kind = ValueKind::kText, .needs = "the path of the JUnit XML file"},
    {.name = "--report", .kind = ValueKind::kText, .needs = "the path of the PDF report"},
    kSettingsOption,
    {.name = "--dut", .kind = ValueKind::kText, .needs = "the serial of the device under test"},
    {.name = "--operator", .kind = ValueKind::kText, .needs = "the operator's name"},
    Flag("--validate"),
    kOsMajorOption,
};

// The options' values into `options`; false with `error` when one is refused.
bool ReadPlanArguments(std::span<const std::string_view> args, PlanOptions& options, std::string& error) {
    // The store options get the same false here and in StoreOptionsOf below; change the two
    // together.
    const OptionTable table{.face = "--run-plan", .groups = {kPlanOptions, StoreOptionGroup(false)}};
    const std::optional<ParsedOptions> parsed = ParseOptions(args, table, error);
    if (!parsed) {
        return false;
    }
    options.planFile = std::string(parsed->Value("--run-plan"));
    options.junitFile = std::string(parsed->Value("--junit"));
    options.reportFile = std::string(parsed->Value("--report"));
    options.settingsFile = std::string(parsed->Value("--settings"));
    // Parked in the plan for now; ParsePlanOptions saves both names before the plan that was read
    // replaces this one.
    options.plan.dut = std::string(parsed->Value("--dut"));
    options.plan.op = std::string(parsed->Value("--operator"));
    options.validate = parsed->Has("--validate");
    options.osMajor = OsMajorOf(*parsed);
    options.store = StoreOptionsOf(*parsed, false);
    // An option left out and one given an empty path are refused alike.
    if (options.planFile.empty()) {
        error = "--run-plan needs the path of a plan file";
        return false;
    }
    return CheckStoreOptions(options.store, error);
}

}  // namespace

std::optional<PlanOptions> ParsePlanOptions(std::span<const std::string_view> args, std::string& error) {
    PlanOptions options;
    if (!ReadPlanArguments(args, options, error)) {
        // The help hint follows errors in the options themselves; an unwritable output or an
        // unreadable plan gets none, as the help would not cure it.
        error += kHelpHint;
        return std::nullopt;
    }
    // The reports, refused before anything runs: two on one file, or on the plan or the settings,
    // would leave one of them lost.
    const std::pair<const char*, const std::string*> outputs[] = {{"--junit", &options.junitFile},
                                                                  {"--report", &options.reportFile}};
    for (const auto& [name, path] : outputs) {
        if (path->empty()) {
            continue;
        }
        for (const std::string* other :
             {&options.planFile, &options.settingsFile, &options.junitFile, &options.reportFile}) {
            // The addresses are compared, not the texts: this skips the option itself but still
            // catches "--junit out --report out", where two options hold the same path.
            if (other != path && !other->empty() && SameFile(*path, *other)) {
                error = std::string(name) + " " + *path + " names the same file as another option" +
                        std::string(kHelpHint);
                return std::nullopt;
            }
        }
        try {
            // Tried now so that a bad path is reported before the measurements and not after a
            // long run.
            SafeFileWriter::CheckWritable(*path);
        } catch (const SafeFileError& e) {
            error = std::string(name) + " " + e.path() + " cannot be written: " + e.reason();
            return std::nullopt;
        }
    }
    std::string text;
    if (!ReadPlanText(options.planFile, text, error)) {
        return std::nullopt;
    }
    try {
        // --dut and --operator stand over the plan's own.
        const std::string dut = options.plan.dut;
        const std::string op = options.plan.op;
        // Replaces the whole plan, including the names parked there, which is why they were copied
        // first. With --dut A1 and B2 in the plan, A1 wins; without --dut, B2 stays.
        options.plan = measure::ReadTestPlan(text);
        options.plan.dut = dut.empty() ? options.plan.dut : dut;
        options.plan.op = op.empty() ? options.plan.op : op;
        // A stored run names the same device under test and operator as its reports.
        options.store.dutSerial = options.plan.dut;
        options.store.operatorName = options.plan.op;
    } catch (const measure::PlanError& e) {
        error = "the plan " + options.planFile + " cannot be run: " + e.what();
        return std::nullopt;
    }
    return options;
}

// The plan's own rate is returned as it is. Otherwise the stored text is an index into
// kSampleRates: "1" gives the second rate, while "", "1x", "-1" or an index past the end falls
// back to the first.
std::int32_t PlanRate(const measure::TestPlan& plan, const std::string& storedRateIndex) {
    if (plan.device.rate) {
        return *plan.device.rate;
    }
    char* end = nullptr;
    const long index = std::strtol(storedRateIndex.c_str(), &end, 10);
    // The first test is needed for empty text, where nothing is converted and *end is also the
    // closing zero. A number too large for long comes back as the largest long and fails the range
    // test.
    if (end == storedRateIndex.c_str() || *end != '\0' || index < 0 ||
        index >= static_cast<long>(kSampleRates.size())) {
        return kSampleRates[0];
    }
    return kSampleRates[static_cast<std::size_t>(index)];
}

// Collects the problems of all steps instead of stopping at the first, so they can be shown
// together; an empty list means none was found.
std::vector<std::string> PlanProblemsAtRate(const measure::TestPlan& plan, std::int32_t rate) {
    std::vector<std::string> problems;
    // Divided as a double to keep a half: 11025 Hz gives 5512.5. A tone exactly at the limit
    // passes, so 24000 Hz is accepted at 48000.
    const double highest = rate / 2.0;
    for (std::size_t s = 0; s < plan.steps.size(); ++s) {
        const measure::PlanStep& step = plan.steps[s];
        const std::string at = "steps[" + std::to_string(s) + "] (" + step.name + ")";
        if (step.generator && step.generator->tones) {
            const std::vector<measure::ToneRequest>& tones = *step.generator->tones;
            for (std::size_t t = 0; t < tones.size(); ++t) {
                // Start and end are tested separately, so one tone can add two problems, each
                // naming its field.
                for (const auto& [field, hz] :
                     {std::pair{"start", tones[t].startHz}, std::pair{"end", tones[t].endHz}}) {
                    if (hz > highest) {
                        char text[32];
                        std::snprintf(text, sizeof text, "%g", hz);
                        problems.push_back(at + " generator.tones[" + std::to_string(t) + "]." + field +
                                           ": " + text + " Hz lies above half of " + std::to_string(rate) +
                                           " Hz");
                    }
                }
            }
        }
        if (step.sweep) {
            try {
                // The points are dropped; only the exception counts. PlanFace::StartSweep makes
                // the same call, so a sweep refused here would fail there at the same rate.
                measure::SweepRequestPoints(*step.sweep, rate);
            } catch (const measure::SweepSettingsError& e) {
                problems.push_back(at + " sweep: " + e.what());
            }
        }
    }
    return problems;
}

}  // namespace qm::app
