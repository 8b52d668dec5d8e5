#pragma once
// Where the standard readings of each published cycle go: the window's own interface for
// them, beside (not part of) the meter's controls. Window's thread.

#include "engine/ChannelReadings.h"

namespace qm::engine {

class StandardReadingsView {
  public:
    virtual ~StandardReadingsView() = default;
    virtual void ShowStandardReadings(const ChannelReadings& left, const ChannelReadings& right) = 0;
};

}  // namespace qm::engine
