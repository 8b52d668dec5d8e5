/*
 * Keeps the files of one run from landing on each other. RunOutputs gathers the named paths with
 * the option that named them, and the two checks compare that list with the settings file or with
 * the loopback recording. Both checks stop at the first match and return a finished sentence for
 * the user, or nothing when no path matches.
 */
#include "app/program/RunFiles.h"

#include "common/SameFile.h"

namespace qm::app {

std::vector<RunFile> RunOutputs(const AppOptions& options) {
    std::vector<RunFile> files;
    // An option that was not given has an empty path and is left out here, so the checks need no
    // test for it.
    const auto add = [&files](const char* option, const std::string& path) {
        if (!path.empty()) {
            files.push_back({option, path});
        }
    };
    add("--screenshot", options.screenshot);
    add("--print-pdf", options.printPdf);
    add("--spectrum-screenshot", options.spectrumScreenshot);
    if (options.sweep) {
        // Both sweeps share one output field; the kind decides which option the message will name.
        add(options.sweep->kind == SweepKind::kLevel ? "--sweep-level" : "--sweep-frequency",
            options.sweep->output);
        add("--response", options.sweep->response);
    }
    if (options.plan) {
        add("--run-plan", options.plan->planFile);
        add("--junit", options.plan->junitFile);
        add("--report", options.plan->reportFile);
    }
    return files;
}

std::optional<std::string> OutputOnSettings(const AppOptions& options, const std::string& settingsPath) {
    for (const RunFile& file : RunOutputs(options)) {
        if (SameFile(file.path, settingsPath)) {
            return file.option + " " + file.path + " is the settings file " +
                   (options.settingsFile.empty() ? "of this user" : "of this run") + "; choose another file";
        }
    }
    return std::nullopt;
}

std::optional<std::string> RecordingOverRunFile(const AppOptions& options, const std::string& settingsPath,
                                                const std::string& recording) {
    std::vector<RunFile> files = RunOutputs(options);
    // Put first, so that it is the one named if several paths match. Its text has no leading "--",
    // which selects the wording below: "the file of --screenshot" for an option, plain "the
    // settings file" for this entry.
    files.insert(files.begin(), RunFile{"the settings file", settingsPath});
    for (const RunFile& file : files) {
        if (SameFile(recording, file.path)) {
            const std::string what =
                file.option.starts_with("--") ? "the file of " + file.option : file.option;
            return "the built-in card's recording " + recording + " is " + what +
                   "; nothing is recorded (set SoundCard/LoopbackRecording to a file of its own)";
        }
    }
    return std::nullopt;
}

}  // namespace qm::app
