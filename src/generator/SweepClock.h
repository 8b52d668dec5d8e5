#pragma once
// Paces the sweep tick by a monotonic clock. The window's 1 ms timer calls Advance at each
// of its events; late events are made up by running the ticks they missed, so a sweep of
// sweepTimeMs ticks lasts sweepTimeMs of wall time. Plain C++; runs in the window's thread.

#include <cstdint>

#include "generator/ToneGenerator.h"

namespace qm::generator {

class SweepClock {
  public:
    // Most ticks one event runs; a longer gap (a stalled window, a suspended machine) is not
    // made up, so that the thread never grinds through a backlog.
    static constexpr std::int32_t kMaxTicksPerEvent = 100;

    // The generator is not owned and must outlive the clock.
    explicit SweepClock(ToneGenerator& generator) : generator_(generator) {}

    // Takes nowMs (monotonic, ms) as the time of the last tick; call when the timer is
    // enabled, so that time spent stopped is not counted.
    void Start(std::int64_t nowMs);

    // Runs one SweepTick for each whole millisecond since the last event, at most
    // kMaxTicksPerEvent, and returns how many ran. Without a Start before, the first call
    // only takes the time.
    std::int32_t Advance(std::int64_t nowMs);

  private:
    ToneGenerator& generator_;
    bool started_ = false;
    std::int64_t lastMs_ = 0;  // monotonic ms up to which ticks have run
};

}  // namespace qm::generator
