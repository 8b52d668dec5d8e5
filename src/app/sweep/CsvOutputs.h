#pragma once
// The CSV files a measuring face (--measure, --sweep-frequency, --sweep-level) writes, checked
// before the measurement runs, so that an hour's sweep never ends on a file it cannot write.
// Plain C++.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace qm::app {

// "the CSV file PATH is the --settings file; choose another file" for the first of `paths`
// that is `settingsFile` (a refused option); nothing when none is, or without --settings.
// Empty paths are none.
std::optional<std::string> CsvOnTheSettingsFile(std::initializer_list<std::string_view> paths,
                                                std::string_view settingsFile);

// "the CSV file PATH cannot be written: REASON" for the first of `paths` that cannot be
// written (a file that cannot be used, no refused option); nothing when all can. Empty paths
// are none.
std::optional<std::string> CsvNotWritable(std::initializer_list<std::string_view> paths);

}  // namespace qm::app
