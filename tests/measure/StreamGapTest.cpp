// Measurements whose stream drops out, on the built-in card's virtual clock: the card's input
// loses frames (LoopbackSoundCard::DropCapture, counted as one dropout of the capture), the
// capture handler tells its listener, and the swept sine refuses, the stepped sweep measures
// the point again and the path check plays its sequence again; none publishes what the gap
// spoilt.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "SweepLoop.h"
#include "engine/BlockListener.h"
#include "engine/PathCheckRun.h"
#include "engine/StandardReadingsFeed.h"
#include "measure/SweepPlan.h"
#include "measure/SweptSineRun.h"

namespace qm::measure {
namespace {

constexpr const char* kPerfectCard = "0,-400,-400,-400,0,0,0";

// Runs the card block by block until `done` or `maxBlocks`; before block `dropAt` (counted
// from 0) the card's input loses `dropFrames` frames.
template <typename Done>
void RunCard(testing::SweepLoop& loop, Done done, std::int32_t dropAt, std::int32_t dropFrames,
             std::int32_t maxBlocks = 4000) {
    for (std::int32_t blocks = 0; !done() && blocks < maxBlocks; ++blocks) {
        if (blocks == dropAt) {
            loop.system.Card().DropCapture(dropFrames);
        }
        loop.system.Card().Advance(engine::kBlockFrames);
        loop.hub.DispatchPending();
    }
}

TEST(StreamGap, TheCardCountsADropoutAndTheHandlerSeesItOnce) {
    testing::SweepLoop loop(audio::ParseLoopbackModel(kPerfectCard));
    int gaps = 0;
    for (std::int32_t blocks = 0; blocks < 40; ++blocks) {
        if (blocks == 10) {
            loop.system.Card().DropCapture(3 * engine::kBlockFrames);
        }
        loop.system.Card().Advance(engine::kBlockFrames);
        loop.hub.DispatchPending();
        gaps += loop.handler.gapBeforeBlock() ? 1 : 0;
    }
    EXPECT_EQ(loop.capture->Dropouts(), 1);
    EXPECT_EQ(gaps, 1);
}

// The ring holds four blocks: a window thread that handles none of five is a whole ring
// behind, and the oldest block was written over unread; handling each in time is not.
TEST(StreamGap, AWindowThreadThatFallsARingBehindIsAnOverrun) {
    testing::SweepLoop loop(audio::ParseLoopbackModel(kPerfectCard));
    for (int block = 0; block < 8; ++block) {
        loop.system.Card().Advance(engine::kBlockFrames);
        loop.hub.DispatchPending();
    }
    EXPECT_EQ(loop.capture->Dropouts(), 0);
    loop.system.Card().Advance(3 * engine::kBlockFrames);
    EXPECT_EQ(loop.capture->Dropouts(), 0) << "three blocks waiting: the fourth chunk is free";
    loop.system.Card().Advance(2 * engine::kBlockFrames);
    EXPECT_GE(loop.capture->Dropouts(), 1);
    struct GapCounter : engine::BlockListener {
        void BlockProcessed(const double*, std::int32_t, std::int32_t) override {}
        void StreamGap() override { ++gaps; }
        int gaps = 0;
    } counter;
    loop.handler.SetBlockListener(&counter);
    loop.hub.DispatchPending();
    loop.handler.SetBlockListener(nullptr);
    EXPECT_EQ(counter.gaps, 1);
}

// The standard readings a plan's step takes: one whose span holds a dropout is not whole, the
// next one made after its span has passed is.
TEST(StreamGap, AStandardReadingWhoseSpanHoldsADropoutIsNotWhole) {
    testing::SweepLoop loop(audio::ParseLoopbackModel(kPerfectCard));
    engine::StandardReadingsFeed feed;
    loop.handler.SetBlockListener(&feed);
    const auto nextReading = [&] {
        const std::int64_t before = feed.readingsMade();
        for (int block = 0; block < 200 && feed.readingsMade() == before; ++block) {
            loop.system.Card().Advance(engine::kBlockFrames);
            loop.hub.DispatchPending();
        }
        return feed.readingsMade() > before;
    };
    ASSERT_TRUE(nextReading());
    ASSERT_TRUE(nextReading());
    EXPECT_TRUE(feed.lastReadingWhole());
    // Into the next span (a gap right before a span's first block leaves the span whole).
    for (int block = 0; block < 5; ++block) {
        loop.system.Card().Advance(engine::kBlockFrames);
        loop.hub.DispatchPending();
    }
    loop.system.Card().DropCapture(engine::kBlockFrames);
    ASSERT_TRUE(nextReading());
    EXPECT_FALSE(feed.lastReadingWhole());
    ASSERT_TRUE(nextReading());
    EXPECT_TRUE(feed.lastReadingWhole());
    loop.handler.SetBlockListener(nullptr);
}

// One second lost in the middle of a 2 s sweep: nothing is measured, and the run says why; the
// same run without the dropout measures the perfect card flat.
TEST(StreamGap, ASweptSineWithADropoutMeasuresNothing) {
    for (const bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "dropout" : "continuous");
        testing::SweepLoop loop(audio::ParseLoopbackModel(kPerfectCard));
        SweptSineRun run({20, 20000, 2, -12}, 48000, SampleFormat::kInt16);
        loop.handler.SetBlockListener(&run);
        loop.handler.SetPlaySource(&run);
        RunCard(
            loop, [&] { return run.finished(); }, drop ? 30 : -1, 48000);
        ASSERT_TRUE(run.finished());
        if (drop) {
            EXPECT_EQ(run.response(), nullptr);
            EXPECT_NE(run.error().find("dropped out"), std::string::npos) << run.error();
        } else {
            ASSERT_NE(run.response(), nullptr) << run.error();
            for (const ResponsePoint& p : run.response()->DenseRows()) {
                ASSERT_NEAR(p.gainDb, 0.0, 0.02) << p.frequencyHz;
            }
        }
    }
}

// A dropout while a point is measured: the point is played and measured again, and every
// point reads as the card makes it (a perfect card: the played level, no harmonic above the
// converter's dither).
TEST(StreamGap, AStepSweepMeasuresThePointOfADropoutAgain) {
    testing::SweepLoop loop(audio::ParseLoopbackModel("0,-60,-400,-120,0,0,0"));
    SweepRun sweep(FrequencySweepPoints({500, 4000, 1, -20}, 48000), 48000, loop);
    sweep.Start();
    std::int32_t blocks = 0;
    bool dropped = false;
    while (sweep.running() && blocks < 4000) {
        // Half a block into the second point's measurement.
        if (!dropped && sweep.pointIndex() == 1 && sweep.rows().size() == 2) {
            for (int i = 0; i < 12; ++i, ++blocks) {
                loop.system.Card().Advance(engine::kBlockFrames);
                loop.hub.DispatchPending();
                sweep.OnBlock(loop.handler.inSamples().data());
            }
            loop.system.Card().DropCapture(engine::kBlockFrames / 2);
            dropped = true;
        }
        loop.system.Card().Advance(engine::kBlockFrames);
        loop.hub.DispatchPending();
        if (loop.handler.gapBeforeBlock()) {
            sweep.OnGap();
        }
        sweep.OnBlock(loop.handler.inSamples().data());
        ++blocks;
    }
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(sweep.completed());
    ASSERT_EQ(sweep.rows().size(), 2 * sweep.pointCount());
    EXPECT_EQ(loop.tonesPlayed, static_cast<int>(sweep.pointCount()) + 1);
    for (const SweepRow& row : sweep.rows()) {
        SCOPED_TRACE(std::to_string(row.point.frequencyHz) + " Hz, channel " + std::to_string(row.channel));
        EXPECT_TRUE(row.settled);
        EXPECT_NEAR(row.readings.fundamentalDbfs, -20.0, 0.05);
        EXPECT_NEAR(row.readings.harmonicsDbc[0], -60.0, 0.5);
    }
}

// A path check whose capture drops out plays its sequence again and finds the card as it is
// after the gap: bit-exact, the play ring's delay less the block the capture lost. One that
// keeps dropping out says so.
TEST(StreamGap, APathCheckWithADropoutRunsAgainAndOneThatKeepsDroppingOutSaysSo) {
    {
        testing::SweepLoop loop(audio::ParseLoopbackModel(kPerfectCard));
        engine::PathCheckRun run(48000, SampleFormat::kInt16);
        loop.handler.SetBlockListener(&run);
        loop.handler.SetPlaySource(&run);
        RunCard(
            loop, [&] { return run.finished(); }, 30, engine::kBlockFrames);
        ASSERT_TRUE(run.finished());
        EXPECT_TRUE(run.findings().bitExact) << engine::PathVerdict(run.findings(), 48000);
        EXPECT_EQ(run.findings().latencyFrames, 6 * engine::kBlockFrames);
        EXPECT_FALSE(run.findings().droppedOut);
    }
    testing::SweepLoop loop(audio::ParseLoopbackModel(kPerfectCard));
    engine::PathCheckRun run(48000, SampleFormat::kInt16);
    loop.handler.SetBlockListener(&run);
    loop.handler.SetPlaySource(&run);
    for (std::int32_t blocks = 0; !run.finished() && blocks < 4000; ++blocks) {
        if (blocks % 20 == 19) {
            loop.system.Card().DropCapture(engine::kBlockFrames);
        }
        loop.system.Card().Advance(engine::kBlockFrames);
        loop.hub.DispatchPending();
    }
    ASSERT_TRUE(run.finished());
    EXPECT_TRUE(run.findings().droppedOut);
    EXPECT_EQ(run.findings().status, engine::PathFindings::Status::kNoSignal);
    EXPECT_NE(engine::PathVerdict(run.findings(), 48000).find("kept dropping out"), std::string::npos);
}

}  // namespace
}  // namespace qm::measure
