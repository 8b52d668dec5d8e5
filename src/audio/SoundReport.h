#pragma once
// This platform's sound diagnostics: `QuillonMeter --sound-report PATH` writes a report of
// the sound server, its sinks, sources and cards, and the program's own device lists, to
// PATH. The file appears only when complete (through SafeFileWriter), so a waiting caller
// may take its existence as the end of the run.

#include <string>
#include <string_view>
#include <vector>

namespace qm::audio {

// The report's text.
std::string SoundReportText();

// `args`: "--sound-report", PATH. Returns the process's exit code (0 written; 2 bad usage or a file that
// cannot be written).
int RunSoundReport(const std::vector<std::string_view>& args);

}  // namespace qm::audio
