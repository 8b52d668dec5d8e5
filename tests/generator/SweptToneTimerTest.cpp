/*
 * Checks the timer that turns rendered frames into millisecond sweep ticks. CountFrames adds a
 * block at its sample rate, and TakeDueTicks hands out the whole milliseconds gathered since the
 * last call while the remainder waits for later blocks. Counting depends on the timer being
 * enabled first.
 */
#include "generator/SweptToneTimer.h"

#include <gtest/gtest.h>

#include <vector>

namespace qm::generator {
namespace {

TEST(SweptToneTimer, TicksAddUpToTheWholeMillisecondsRenderedWhateverTheBlockLengths) {
    const std::vector<std::vector<std::int32_t>> patterns = {{2048}, {1}, {44, 1, 2047, 3, 441, 9999}};
    for (std::int32_t rate : {48000, 44100, 22050, 4000}) {
        for (const std::vector<std::int32_t>& lengths : patterns) {
            SweptToneTimer timer;
            timer.SetEnabled(true);
            std::int64_t frames = 0;
            std::int64_t taken = 0;
            for (std::size_t call = 0; call < 3000; ++call) {
                const std::int32_t length = lengths[call % lengths.size()];
                timer.CountFrames(length, rate);
                frames += length;
                taken += timer.TakeDueTicks();
                // The running total is compared, not each call, since rounding per block would
                // drift: at 44100 Hz a block of 44 frames is 0.998 ms and gives no tick, yet its
                // part must count towards the next one.
                ASSERT_EQ(taken, frames * 1000 / rate) << rate << " Hz, call " << call;
            }
        }
    }
}

TEST(SweptToneTimer, CountsOnlyWhileEnabledAndStartsAfreshWhenEnabledAgain) {
    SweptToneTimer timer;
    EXPECT_FALSE(timer.Enabled());
    timer.CountFrames(48000, 48000);
    EXPECT_EQ(timer.TakeDueTicks(), 0);

    timer.SetEnabled(true);
    timer.CountFrames(95, 48000);  // 1.98 ms
    EXPECT_EQ(timer.TakeDueTicks(), 1);
    EXPECT_EQ(timer.TakeDueTicks(), 0);
    timer.SetEnabled(true);  // already enabled: the 0.98 ms counted stay
    // 95 + 1 frames are exactly 2 ms, so the second tick falls due only if the repeated SetEnabled
    // kept the remainder.
    timer.CountFrames(1, 48000);
    EXPECT_EQ(timer.TakeDueTicks(), 1);

    timer.CountFrames(480, 48000);  // 10 ms, not taken before the timer stops
    timer.SetEnabled(false);
    EXPECT_FALSE(timer.Enabled());
    EXPECT_EQ(timer.TakeDueTicks(), 0);
    timer.SetEnabled(true);
    // 47 frames are 0.98 ms; any tick here would come from the 10 ms left over before the stop.
    timer.CountFrames(47, 48000);
    EXPECT_EQ(timer.TakeDueTicks(), 0);
    timer.CountFrames(1, 48000);
    EXPECT_EQ(timer.TakeDueTicks(), 1);
}

// Rejected calls must leave the count unchanged; a negative block must not take time away either.
TEST(SweptToneTimer, CountsNothingForEmptyBlocksOrARateThatIsNotAboveZero) {
    SweptToneTimer timer;
    timer.SetEnabled(true);
    timer.CountFrames(0, 48000);
    timer.CountFrames(-2048, 48000);
    timer.CountFrames(2048, 0);
    timer.CountFrames(2048, -48000);
    EXPECT_EQ(timer.TakeDueTicks(), 0);
}

}  // namespace
}  // namespace qm::generator
