/*
 * Checks that a clock fed with millisecond times runs one sweep tick of its generator for each
 * millisecond passed, however irregular the calls. Each test hands made-up times to Advance, then
 * compares the number of ticks it returns with the movement of the generator's sweep, so a tick
 * reported but not run would show.
 */
#include "generator/SweepClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace qm::generator {
namespace {

// A running generator whose record 0 counts ticks: a sweep of 1 Hz per tick from 0.
struct CountingGenerator {
    ToneGenerator generator;
    CountingGenerator() {
        generator.toneCount = 1;
        generator.tones[0].sweeping = true;
        generator.tones[0].sweepStep = 1.0;
        // So far away that no test reaches the end, where the count would stop.
        generator.tones[0].endFrequency = 1e9;
        generator.generatorRunning = true;
    }
    // The sweep frequency grows from 0 by 1 Hz a tick, so it is the number of ticks run.
    double ticks() const { return generator.tones[0].sweepFrequency; }
};

TEST(SweepClock, LateEventsRunTheTicksTheyMissed) {
    CountingGenerator counting;
    SweepClock clock(counting.generator);
    clock.Start(1000);
    EXPECT_EQ(clock.Advance(1001), 1);
    EXPECT_EQ(clock.Advance(1001), 0);
    EXPECT_EQ(clock.Advance(1017), 16);
    EXPECT_EQ(counting.ticks(), 17.0);
}

// The total of 201 is 100 + 100 + 1: the 4900 ms lost in the second gap must not come back with
// the event at 5101.
TEST(SweepClock, GapsBeyondTheCapAreNotMadeUpLater) {
    CountingGenerator counting;
    SweepClock clock(counting.generator);
    clock.Start(0);
    EXPECT_EQ(clock.Advance(100), SweepClock::kMaxTicksPerEvent);
    EXPECT_EQ(clock.Advance(5100), SweepClock::kMaxTicksPerEvent);
    EXPECT_EQ(clock.Advance(5101), 1);
    EXPECT_EQ(counting.ticks(), 201.0);
}

// Going back from 503 to 400 runs nothing but makes 400 the new reference, so 402 gives 2 ticks
// instead of waiting for 503 to pass again.
TEST(SweepClock, FirstEventWithoutStartAndABackwardClockOnlyTakeTheTime) {
    CountingGenerator counting;
    SweepClock clock(counting.generator);
    EXPECT_EQ(clock.Advance(500), 0);
    EXPECT_EQ(clock.Advance(503), 3);
    EXPECT_EQ(clock.Advance(400), 0);
    EXPECT_EQ(clock.Advance(402), 2);
    EXPECT_EQ(counting.ticks(), 5.0);
}

TEST(SweepClock, SweepOf5000MsEndsAfter5SecondsOfIrregularEvents) {
    ToneGenerator generator;
    generator.toneCount = 1;
    ToneRecord& tone = generator.tones[0];
    tone.sweeping = true;
    tone.startFrequency = tone.sweepFrequency = tone.frequency = 20.0;
    tone.endFrequency = 20000.0;
    tone.sweepTimeMs = 5000;
    tone.sweepStep = (20000.0 - 20.0) / 5000.0;
    generator.generatorRunning = true;

    SweepClock clock(generator);
    clock.Start(0);
    // Timer events between 1 and 23 ms apart, as a loaded desktop delivers them.
    const std::int64_t gaps[] = {1, 1, 2, 16, 1, 7, 23, 1, 3, 11};
    std::int64_t now = 0;
    for (std::size_t event = 0; now < 4990; ++event) {
        now = std::min<std::int64_t>(now + gaps[event % std::size(gaps)], 4990);
        clock.Advance(now);
    }
    // After 4990 ticks the tone is at 20 + 4990 x 3.996 = 19960.04 Hz, so the sweep has not ended
    // early.
    EXPECT_LT(tone.frequency, 20000.0 - 10.0);
    while (now < 5000) {
        clock.Advance(++now);
    }
    // The step 3.996 is not exact in binary, so 5000 additions only come near the end frequency.
    EXPECT_NEAR(tone.frequency, 20000.0, 1e-6);
}

}  // namespace
}  // namespace qm::generator
