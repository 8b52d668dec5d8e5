/*
 * Reads a rig's error log back and counts its reports by the marker " START "; a log that cannot
 * be opened gives empty text and 0.
 */
#include <fstream>
#include <sstream>

#include "StreamsRig.h"

namespace qm::testing {

std::string StreamsRig::Log() const {
    std::ifstream file(errorLog.LogPath(), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

int StreamsRig::Reports() const {
    const std::string text = Log();
    int count = 0;
    for (auto at = text.find(" START "); at != std::string::npos; at = text.find(" START ", at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace qm::testing
