#pragma once
// The sweep timer HiTimer1, paced by the generator's own output instead of a wall clock: it
// counts the frames rendered while it is enabled, and one 1 ms tick falls due for each whole
// millisecond of them. The generator runs the due ticks before it synthesises each block, so
// that a sweep of sweepTimeMs ticks lasts sweepTimeMs of sound at any sample rate, however
// late the thread that renders the blocks runs. Plain C++; the enabled state is set and read
// in the thread that renders the blocks (the window's thread).

#include <cstdint>

namespace qm::generator {

class SweptToneTimer {
  public:
    // One tick per this much output, ms.
    static constexpr std::int32_t kIntervalMs = 1;

    // Enabling a disabled timer starts counting at 0 ms of output; enabling an enabled one
    // goes on counting. Disabling drops what was counted, ticks not yet taken included.
    void SetEnabled(bool enabled);
    bool Enabled() const { return enabled_; }

    // The ticks due since the last call: the whole milliseconds of output counted since the
    // timer was enabled, less those already taken. 0 while disabled.
    std::int64_t TakeDueTicks();

    // Counts `frames` stereo frames rendered at `sampleRate` Hz; nothing while disabled or
    // for a rate or a count that is not above 0. After frames f at a fixed rate the ticks
    // taken and due add up to floor(f x 1000 / sampleRate), whatever the lengths of the calls.
    void CountFrames(std::int32_t frames, std::int32_t sampleRate);

  private:
    bool enabled_ = false;
    std::int64_t due_ = 0;        // ticks counted and not yet taken
    std::int64_t remainder_ = 0;  // the part of a millisecond counted, in 1 / sampleRate ms
};

}  // namespace qm::generator
