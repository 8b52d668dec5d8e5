/*
 * Checks a measurement's CSV paths and answers with a ready message for the first one that fails,
 * or with nothing; a caller can run both checks in turn and report either result alike.
 */
#include "app/sweep/CsvOutputs.h"

#include "common/SafeFileWriter.h"
#include "common/SameFile.h"

namespace qm::app {

std::optional<std::string> CsvOnTheSettingsFile(std::initializer_list<std::string_view> paths,
                                                std::string_view settingsFile) {
    if (settingsFile.empty()) {
        return std::nullopt;
    }
    for (const std::string_view path : paths) {
        if (!path.empty() && SameFile(std::string(path), std::string(settingsFile))) {
            return "the CSV file " + std::string(path) + " is the --settings file; choose another file";
        }
    }
    return std::nullopt;
}

std::optional<std::string> CsvNotWritable(std::initializer_list<std::string_view> paths) {
    for (const std::string_view path : paths) {
        if (path.empty()) {
            continue;
        }
        // The writer reports by throwing; SafeFileError becomes the answer here, while other
        // exceptions pass on to the caller.
        try {
            SafeFileWriter::CheckWritable(std::string(path));
        } catch (const SafeFileError& e) {
            return "the CSV file " + e.path() + " cannot be written: " + e.reason();
        }
    }
    return std::nullopt;
}

}  // namespace qm::app
