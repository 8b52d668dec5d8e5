#pragma once
// Watches the arrivals of a stream's data against the monotonic clock: a stretch with no data
// longer than the reader's ring can hold means that data was lost, whether the server paused
// (and then resumed without it) or delivered it late in a burst the ring could not keep, and
// whatever the size of the pieces it sends. Plain C++; one thread at a time.

#include <chrono>

namespace qm::audio {

class ArrivalWatch {
  public:
    using Clock = std::chrono::steady_clock;

    // `limit`: the longest stretch without data that loses nothing.
    explicit ArrivalWatch(Clock::duration limit) : limit_(limit) {}

    // The stream (re)starts: the wait for its first data is no stretch.
    void Reset() { started_ = false; }
    // Data arrived at `now`: true when the stretch since the last arrival was longer than
    // the limit.
    bool Arrived(Clock::time_point now) {
        const bool lost = started_ && now - last_ > limit_;
        started_ = true;
        last_ = now;
        return lost;
    }
    Clock::duration limit() const { return limit_; }

  private:
    Clock::duration limit_;
    bool started_ = false;  // an arrival since the last reset
    Clock::time_point last_{};
};

}  // namespace qm::audio
