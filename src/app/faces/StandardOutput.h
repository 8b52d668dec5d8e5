#pragma once
// The faces' results on standard output, flushed before the files that go with them are put
// in place: a run whose results cannot reach standard output writes no file.

#include <string>

namespace qm::app {

// Flushes standard output. Empty when everything written to it has gone out; else the reason
// ("No space left on device", or "a write to it failed"), with what was held back thrown away
// and the stream's error cleared, so that the exit does not try it again and the caller's
// message is the only one.
std::string StandardOutputFailure();

}  // namespace qm::app
