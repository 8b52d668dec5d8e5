#include "app/plan/PlanOptions.h"

#include <sys/stat.h>

#include <set>
#include <utility>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include "common/ConsoleMessage.h"
#include "common/NumberText.h"
#include "common/SafeFileWriter.h"
#include "common/SameFile.h"
#include "common/SampleRates.h"

namespace qm::app {

namespace {

// The plan file's text; false with `error` when it cannot be read.
bool ReadPlanText(const std::string& path, std::string& text, std::string& error) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        error = "the plan " + path + " cannot be read: " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "the plan " + path + " is not a file";
        return false;
    }
    if (static_cast<std::size_t>(info.st_size) > kLargestPlanBytes) {
        error = "the plan " + path + " is larger than 1 MiB";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    if (!file) {
        error = "the plan " + path + " cannot be read";
        return false;
    }
    text = content.str();
    return true;
}

// The options' values into `options`; false with `error` when one is refused.
bool ReadPlanArguments(std::span<const std::string_view> args, PlanOptions& options, std::string& error) {
    std::set<std::string_view> given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const bool hasValue = i + 1 < args.size() && !args[i + 1].empty();
        if (arg.starts_with("--") && !given.insert(arg).second) {
            error = std::string(arg) + " is given twice";
            return false;
        }
        std::string* target = nullptr;
        const char* what = "";
        if (arg == "--run-plan") {
            target = &options.planFile;
            what = "the path of a plan file";
        } else if (arg == "--junit") {
            target = &options.junitFile;
            what = "the path of the JUnit XML file";
        } else if (arg == "--report") {
            target = &options.reportFile;
            what = "the path of the PDF report";
        } else if (arg == "--settings") {
            target = &options.settingsFile;
            what = "the path of a settings file";
        } else if (arg == "--dut") {
            target = &options.plan.dut;
            what = "the serial of the device under test";
        } else if (arg == "--operator") {
            target = &options.plan.op;
            what = "the operator's name";
        } else if (arg == "--validate") {
            options.validate = true;
            continue;
        } else if (arg == "--os-major") {
            if (!ReadOsMajor(args, i, options.osMajor, error)) {
                return false;
            }
            continue;
        } else if (const StoreArgument read = ReadStoreArgument(args, i, options.store, error);
                   read != StoreArgument::kOther) {
            if (read == StoreArgument::kBad) {
                return false;
            }
            continue;
        } else {
            error = "unknown argument \"" + std::string(arg) + "\" for --run-plan";
            return false;
        }
        if (!hasValue) {
            error = std::string(arg) + " needs " + what;
            return false;
        }
        *target = std::string(args[++i]);
    }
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
            if (other != path && !other->empty() && SameFile(*path, *other)) {
                error = std::string(name) + " " + *path + " names the same file as another option" +
                        std::string(kHelpHint);
                return std::nullopt;
            }
        }
        try {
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

std::int32_t PlanRate(const measure::TestPlan& plan, const std::string& storedRateIndex) {
    if (plan.device.rate) {
        return *plan.device.rate;
    }
    char* end = nullptr;
    const long index = std::strtol(storedRateIndex.c_str(), &end, 10);
    if (end == storedRateIndex.c_str() || *end != '\0' || index < 0 ||
        index >= static_cast<long>(kSampleRates.size())) {
        return kSampleRates[0];
    }
    return kSampleRates[static_cast<std::size_t>(index)];
}

std::vector<std::string> PlanProblemsAtRate(const measure::TestPlan& plan, std::int32_t rate) {
    std::vector<std::string> problems;
    const double highest = rate / 2.0;
    for (std::size_t s = 0; s < plan.steps.size(); ++s) {
        const measure::PlanStep& step = plan.steps[s];
        const std::string at = "steps[" + std::to_string(s) + "] (" + step.name + ")";
        if (step.generator && step.generator->tones) {
            const std::vector<measure::ToneRequest>& tones = *step.generator->tones;
            for (std::size_t t = 0; t < tones.size(); ++t) {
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
                measure::SweepRequestPoints(*step.sweep, rate);
            } catch (const measure::SweepSettingsError& e) {
                problems.push_back(at + " sweep: " + e.what());
            }
        }
    }
    return problems;
}

}  // namespace qm::app
