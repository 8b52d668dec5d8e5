/*
 * Sorts a line into a source kind by case-sensitive parts of its name; the first match wins, so a
 * name holding both "Mic" and "Line" is a microphone.
 */
#include "mixer/MixerLayout.h"

namespace qm::mixer {

MixerKind SourceKindOf(const std::string& lineName) {
    const auto has = [&lineName](const char* part) { return lineName.find(part) != std::string::npos; };
    if (has("Mic")) {
        return MixerKind::kMicrophoneSource;
    }
    if (has("Line")) {
        return MixerKind::kLineInSource;
    }
    if (has("CD")) {
        return MixerKind::kCdSource;
    }
    if (has("PCM") || has("Wave")) {
        return MixerKind::kWaveOutSource;
    }
    return MixerKind::kOtherSource;
}

}  // namespace qm::mixer
