#pragma once
// What the session's last sound-path check found, kept while it was not bit-exact, so that the
// windows that show readings can add a short note: those readings then measure the path as
// well as the device. A bit-exact check clears it. Plain; window's thread.

#include <string>

#include "engine/PathCheck.h"

namespace qm::engine {

class PathCheckNote {
  public:
    // Keeps a finished check that was not bit-exact; a bit-exact one clears the note, a check
    // that found nothing leaves it as it was.
    void Remember(const PathFindings& findings, const std::string& verdict) {
        if (findings.status != PathFindings::Status::kDone) {
            return;
        }
        held_ = !findings.bitExact;
        findings_ = findings;
        verdict_ = held_ ? verdict : std::string();
    }
    bool held() const { return held_; }
    const PathFindings& findings() const { return findings_; }
    // The verdict of the check, empty when there is nothing to note.
    const std::string& verdict() const { return verdict_; }
    // One short line for beside the readings.
    std::string Note() const { return held_ ? "Sound-path check: " + verdict_ : std::string(); }

  private:
    bool held_ = false;
    PathFindings findings_;
    std::string verdict_;
};

}  // namespace qm::engine
