/*
 * Passes each reading on to the meter's controls at the time of the call and keeps no text itself;
 * the level caption comes from the callback.
 */
#include "report/ControlsReadings.h"

#include <utility>

namespace qm::report {

ControlsReadings::ControlsReadings(const engine::MeterControls& controls,
                                   std::function<std::string_view()> levelCaption)
    : controls_(controls), levelCaption_(std::move(levelCaption)) {}

std::string_view ControlsReadings::txtFreqText() const {
    return controls_.txtFreqText();
}

std::string_view ControlsReadings::LblLevelCaption() const {
    // Calling an empty std::function would throw, so without a callback the caption is empty.
    return levelCaption_ ? levelCaption_() : std::string_view{};
}

std::string_view ControlsReadings::lbltestCaption(int index) const {
    return controls_.lbltestCaption(index);
}

std::string_view ControlsReadings::lblThdCaption() const {
    return controls_.lblThdCaption();
}

std::string_view ControlsReadings::lblDbCaption(int index) const {
    return controls_.lblDbCaption(index);
}

}  // namespace qm::report
