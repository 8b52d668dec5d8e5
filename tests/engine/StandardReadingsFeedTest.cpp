// The live feed of the standard readings: when a fresh reading comes, the span of blocks each
// one covers, and when that span counts as settled.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/StandardAnalysis.h"
#include "engine/StandardReadingsFeed.h"

#include "StandardAnalysisReference.h"

namespace qm::engine {
namespace {

using test::kCycle;

// The live feed makes a reading once the last one's span has passed: every cycle at 48000 Hz,
// every second at 96000 Hz, every fourth at 192000 Hz, and every cycle while the first span
// fills. Each cycle plays its own level, so a fresh reading shows in the fundamental's level.
TEST(StandardReadingsFeedTest, ANewReadingOnceTheLastOnesSpanHasPassed) {
    struct RateCase {
        int rate;
        std::vector<bool> fresh;  // per published cycle: a new reading
    };
    for (const RateCase& c : {RateCase{48000, {true, true, true, true, true, true, true, true, true}},
                              RateCase{96000, {true, true, false, true, false, true, false, true, false}},
                              RateCase{192000, {true, true, true, true, false, false, false, true, false}}}) {
        SCOPED_TRACE(c.rate);
        StandardReadingsFeed feed;
        std::vector<double> block(kBlockSamples);
        std::int64_t n = 0;
        double previous = 0.0;
        std::int64_t made = 0;
        int cycle = 0;
        for (std::int32_t b = 0; cycle < static_cast<int>(c.fresh.size()); ++b) {
            const std::int32_t counter = b % kCycle;
            const double amplitude = 1000.0 * (1 + b / kCycle);  // the meter's cycle of the block
            for (int k = 0; k < kBlockFrames; ++k, ++n) {
                const double x = amplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * n / c.rate);
                block[static_cast<std::size_t>(2 * k)] = block[static_cast<std::size_t>(2 * k + 1)] = x;
            }
            feed.BlockProcessed(block.data(), counter, c.rate);
            if (counter == kCycle - 1) {
                ASSERT_TRUE(feed.published());
                const double level = feed.left().fundamentalDbfs;
                EXPECT_EQ(level != previous, c.fresh[static_cast<std::size_t>(cycle)]) << "cycle " << cycle;
                EXPECT_EQ(feed.readingsMade() != made, c.fresh[static_cast<std::size_t>(cycle)])
                    << "cycle " << cycle;
                previous = level;
                made = feed.readingsMade();
                ++cycle;
            }
        }
    }
}

// The span of each reading by the blocks' numbers, and "settled" only for a span that lies
// wholly after a change of the output came back: at 48000 Hz (a reading a cycle) and at
// 192000 Hz (a reading every fourth cycle, published again between), for a change at the
// start, in the middle and at the end of a cycle. Numbers that skip end the span like a gap.
TEST(StandardReadingsFeedTest, ASpanIsSettledOnlyWhenItBeganAfterTheChangeCameBack) {
    for (const int rate : {48000, 192000}) {
        for (const std::int64_t change : {19, 30, 37}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, change after block " + std::to_string(change));
            StandardReadingsFeed feed;
            std::vector<double> block(kBlockSamples);
            std::int64_t n = 0;
            int settledSeen = 0;
            for (std::int64_t number = 1; number <= 400; ++number) {
                for (int k = 0; k < kBlockFrames; ++k, ++n) {
                    const double x = 8000.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * n / rate);
                    block[static_cast<std::size_t>(2 * k)] = block[static_cast<std::size_t>(2 * k + 1)] = x;
                }
                feed.NumberNextBlock(number + 1000);
                feed.BlockProcessed(block.data(), static_cast<std::int32_t>((number - 1) % kCycle), rate);
                if (number == change) {
                    feed.OutputChanged(number + 1000);
                    EXPECT_EQ(feed.firstClearBlock(), number + 1000 + kOutputDelayBlocks + 1);
                }
                if ((number - 1) % kCycle != kCycle - 1) {
                    continue;
                }
                const std::int64_t span = feed.analysis().readingBlocks();
                EXPECT_EQ(feed.lastBlock() - feed.firstBlock() + 1, std::min<std::int64_t>(span, number));
                EXPECT_LE(feed.lastBlock(), number + 1000);
                // The signal is steady throughout: only the change decides.
                const bool clear = number <= change || feed.firstBlock() > change + 1000 + kOutputDelayBlocks;
                EXPECT_EQ(feed.left().settled, clear) << "block " << number;
                EXPECT_EQ(feed.right().settled, clear) << "block " << number;
                EXPECT_EQ(feed.lastReadingSettled(), clear) << "block " << number;
                settledSeen += clear && number > change ? 1 : 0;
            }
            EXPECT_GT(settledSeen, 0);
            // Block 400 began a cycle; the rest of it comes numbered from 5000 (blocks went
            // elsewhere meanwhile): the reading that holds both sides of the skip is not whole.
            feed.NumberNextBlock(5000);
            for (std::int32_t counter = 1; counter < kCycle; ++counter) {
                feed.BlockProcessed(block.data(), counter, rate);
            }
            if (rate == 48000) {  // a reading a cycle
                EXPECT_EQ(feed.lastBlock(), 5000 + kCycle - 2);
                EXPECT_FALSE(feed.lastReadingWhole());
                EXPECT_FALSE(feed.lastReadingSettled());
            }
        }
    }
}

}  // namespace
}  // namespace qm::engine
