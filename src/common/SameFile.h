#pragma once
// Whether two paths name one file, for the faces that refuse to write one output over another
// (or over the settings file or their input). An output often does not exist yet, so the test
// cannot rest on the file alone: two existing paths are the same file when they have the same
// device and inode (hard links, symbolic links); otherwise when their folders' canonical paths
// and their names are the same ("o.wav", "./o.wav" and "sub/../o.wav" are one file).

#include <string>

namespace qm {

bool SameFile(const std::string& a, const std::string& b);

}  // namespace qm
