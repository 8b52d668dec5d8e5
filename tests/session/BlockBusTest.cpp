// The block bus without any widget: the order in which its subscribers are told, and the
// standard analysis shared as one product of each block, counted, on the built-in card's
// closed loop.

#include "session/BlockBus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/MeterEngine.h"
#include "engine/StandardReadingsFeed.h"
#include "measure/SweepLoop.h"
#include "measure/SweepPlan.h"

namespace qm::session {
namespace {

using Log = std::vector<std::string>;

class Recorder : public engine::BlockListener {
  public:
    Recorder(Log& log, std::string name) : log_(log), name_(std::move(name)) {}
    void BlockProcessed(const double*, std::int32_t blockCounter, std::int32_t) override {
        log_.push_back(name_ + ":" + std::to_string(blockCounter));
    }
    void StreamGap() override { log_.push_back(name_ + ":gap"); }

  private:
    Log& log_;
    std::string name_;
};

BlockBus::BlockFunction Note(Log& log, std::string name) {
    return [&log, name](const BusBlock& block) { log.push_back(name + ":" + std::to_string(block.number)); };
}

TEST(BlockBus, TellsItsStagesInOrderInTwoPhases) {
    Log log;
    BlockBus bus;
    Recorder readings(log, "readings"), secondReadings(log, "readings2"), path(log, "path"),
        sweep(log, "sweep");
    // Subscribed out of order: the stage decides, then the order of subscription.
    bus.Subscribe(BlockStage::kCycleOthers, Note(log, "remote"));
    bus.Subscribe(BlockStage::kMeasures, sweep);
    bus.Subscribe(BlockStage::kViews, Note(log, "view"));
    bus.Subscribe(BlockStage::kReadings, readings);
    bus.Subscribe(BlockStage::kCycleWindow, Note(log, "note"));
    bus.Subscribe(BlockStage::kPlayRuns, path);
    bus.Subscribe(BlockStage::kCycleFaces, Note(log, "headless"));
    bus.Subscribe(BlockStage::kReadings, secondReadings);
    bus.Subscribe(BlockStage::kCycleSnapshot, Note(log, "snapshot"));
    const std::vector<double> block(engine::kBlockSamples, 0.0);

    struct Case {
        std::int32_t counter;
        bool gap;
        Log announced;  // told inside the capture handler
        Log delivered;  // told by Deliver
    };
    const std::vector<Case> cases = {
        {5, false, {"readings:5", "readings2:5", "path:5"}, {"sweep:5", "view:1"}},
        {engine::kCycleBlocks - 1,
         false,
         {"readings:18", "readings2:18", "path:18"},
         {"sweep:18", "view:2", "snapshot:2", "headless:2", "note:2", "remote:2"}},
        {0,
         true,
         {"readings:gap", "readings2:gap", "path:gap", "readings:0", "readings2:0", "path:0"},
         {"sweep:gap", "sweep:0", "view:3"}},
    };
    for (const Case& c : cases) {
        log.clear();
        if (c.gap) {
            bus.StreamGap();
        }
        bus.BlockProcessed(block.data(), c.counter, 48000);
        EXPECT_EQ(log, c.announced) << "block " << c.counter;
        log.clear();
        bus.Deliver();
        EXPECT_EQ(log, c.delivered) << "block " << c.counter;
        log.clear();
        bus.Deliver();  // a notification that announced no block delivers nothing
        EXPECT_TRUE(log.empty());
    }
    EXPECT_EQ(bus.blocks(), 3);
    EXPECT_EQ(bus.analysis().blocksAdded(), 3);
    bus.StreamsRestarted();
    log.clear();
    bus.BlockProcessed(block.data(), 1, 48000);
    bus.Deliver();
    EXPECT_EQ(log.back(), "view:1") << "blocks are counted from 1 again";
}

TEST(BlockBus, SubscriptionsMadeOrEndedWhileDeliveringTakeEffectAfterIt) {
    Log log;
    BlockBus bus;
    int self = 0;
    int later = 0;
    self = bus.Subscribe(BlockStage::kCycleFaces, [&](const BusBlock& block) {
        log.push_back("once:" + std::to_string(block.number));
        bus.Unsubscribe(self);
        later = bus.Subscribe(BlockStage::kCycleFaces, Note(log, "later"));
    });
    bus.Subscribe(BlockStage::kCycleOthers, Note(log, "remote"));
    const std::vector<double> block(engine::kBlockSamples, 0.0);
    for (int cycle = 0; cycle < 2; ++cycle) {
        bus.BlockProcessed(block.data(), engine::kCycleBlocks - 1, 48000);
        bus.Deliver();
    }
    EXPECT_EQ(log, (Log{"once:1", "remote:1", "later:2", "remote:2"}));
    EXPECT_FALSE(bus.subscribed(self));
    EXPECT_TRUE(bus.subscribed(later));
    bus.Unsubscribe(later);
    EXPECT_FALSE(bus.subscribed(later));
}

// The fields of a reading, NaN equal to NaN: the same analysis reads the same bits.
bool SameReadings(const engine::ChannelReadings& a, const engine::ChannelReadings& b) {
    const auto same = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    bool harmonics = true;
    for (std::size_t k = 0; k < a.harmonicsDbc.size(); ++k) {
        harmonics = harmonics && same(a.harmonicsDbc[k], b.harmonicsDbc[k]);
    }
    return harmonics && same(a.fundamentalHz, b.fundamentalHz) &&
           same(a.fundamentalDbfs, b.fundamentalDbfs) && same(a.thdPercent, b.thdPercent) &&
           same(a.noiseDbfs, b.noiseDbfs) && same(a.thdnDb, b.thdnDb) && same(a.snrDb, b.snrDb) &&
           same(a.enob, b.enob) && a.settled == b.settled && a.multitone == b.multitone;
}

// A reader of the analysis as the spectrum and scope window reads it: at each published
// cycle, the latest span of the blocks it has been given.
class CycleReader : public engine::BlockListener {
  public:
    explicit CycleReader(engine::SharedStandardAnalysis& shared) : shared_(shared) {}
    void BlockProcessed(const double*, std::int32_t blockCounter, std::int32_t) override {
        held_ = std::min(held_ + 1, engine::StandardAnalysis::kHeldBlocks);
        if (blockCounter == engine::kCycleBlocks - 1) {
            ++requests;
            last = shared_.Analysed(std::min(held_, shared_.readingBlocks()), engine::ReadingConventions{})
                       .left();
        }
    }
    engine::ChannelReadings last;
    std::int64_t requests = 0;

  private:
    engine::SharedStandardAnalysis& shared_;
    std::int32_t held_ = 0;
};

struct Outcome {
    std::vector<measure::SweepRow> rows;
    std::vector<engine::ChannelReadings> readings;  // the feed's left channel at each cycle
    std::int64_t cycles = 0;
    std::int64_t readerRequests = 0;
    std::int64_t analyses = 0;        // run by the shared analysis
    std::int64_t feedAnalyses = 0;    // of them, while the feed took the block
    std::int64_t sweepAnalyses = 0;   // while the sweep took it
    std::int64_t readerAnalyses = 0;  // while the two readers took it
    std::int64_t readingsMade = 0;
};

// A frequency sweep through the card's loop with the standard readings beside it: each with
// its own analysis as fed alone, or all of them, and two readers of each published cycle,
// reading the bus's shared one.
Outcome Sweep(bool shared) {
    measure::testing::SweepLoop loop(audio::ParseLoopbackModel("0,-70,-400,-120,100,5000,0"));
    BlockBus bus;
    engine::StandardReadingsFeed feed;
    CycleReader view(bus.analysis());
    CycleReader remote(bus.analysis());
    measure::FrequencySweepSettings settings;
    settings.fromHz = 200;
    settings.toHz = 4000;
    settings.pointsPerOctave = 2;
    settings.levelDbfs = -20;
    measure::SweepRun run(measure::FrequencySweepPoints(settings, loop.rate), loop.rate, loop, std::nullopt,
                          shared ? &bus.analysis() : nullptr);
    Outcome outcome;
    std::int64_t before = 0;
    if (shared) {
        feed.ShareAnalysis(bus.analysis());
        bus.Subscribe(BlockStage::kReadings, [&](const BusBlock&) { before = bus.analysis().analysesRun(); });
        bus.Subscribe(BlockStage::kReadings, feed);
        bus.Subscribe(BlockStage::kReadings, [&](const BusBlock&) {
            outcome.feedAnalyses += bus.analysis().analysesRun() - before;
        });
        bus.Subscribe(BlockStage::kMeasures, [&](const BusBlock&) { before = bus.analysis().analysesRun(); });
        bus.Subscribe(BlockStage::kViews, view);
        bus.Subscribe(BlockStage::kViews, remote);
        bus.Subscribe(BlockStage::kCycleOthers, [&](const BusBlock&) {
            outcome.readerAnalyses += bus.analysis().analysesRun() - before;
        });
        loop.handler.SetBlockListener(&bus);
    } else {
        loop.handler.SetBlockListener(&feed);
    }
    run.Start();
    for (std::int32_t blocks = 0; run.running() && blocks < 4000; ++blocks) {
        loop.system.Card().Advance(engine::kBlockFrames);
        loop.hub.DispatchPending();
        const std::int64_t atSweep = bus.analysis().analysesRun();
        run.OnBlock(loop.handler.inSamples().data());
        const std::int64_t bySweep = bus.analysis().analysesRun() - atSweep;
        EXPECT_LE(bySweep, 1) << "the sweep's analysis, once a block at most";
        outcome.sweepAnalyses += bySweep;
        bus.Deliver();
        if (loop.engine.blockCounter() == engine::kCycleBlocks - 1) {
            ++outcome.cycles;
            outcome.readings.push_back(feed.left());
            if (shared) {
                EXPECT_TRUE(SameReadings(view.last, feed.analysis().left())) << "cycle " << outcome.cycles;
            }
        }
    }
    EXPECT_TRUE(run.completed());
    outcome.rows = run.rows();
    outcome.readerRequests = view.requests + remote.requests;
    outcome.analyses = bus.analysis().analysesRun();
    outcome.readingsMade = feed.readingsMade();
    return outcome;
}

TEST(SharedStandardAnalysis, EveryReaderReadsWhatItsOwnAnalysisRead) {
    const Outcome alone = Sweep(false);
    const Outcome together = Sweep(true);
    ASSERT_EQ(alone.rows.size(), together.rows.size());
    ASSERT_GT(alone.rows.size(), 4u);
    for (std::size_t i = 0; i < alone.rows.size(); ++i) {
        EXPECT_EQ(alone.rows[i].point.frequencyHz, together.rows[i].point.frequencyHz);
        EXPECT_EQ(alone.rows[i].settled, together.rows[i].settled);
        EXPECT_TRUE(SameReadings(alone.rows[i].readings, together.rows[i].readings)) << "row " << i;
    }
    ASSERT_EQ(alone.readings.size(), together.readings.size());
    for (std::size_t i = 0; i < alone.readings.size(); ++i) {
        EXPECT_TRUE(SameReadings(alone.readings[i], together.readings[i])) << "cycle " << i;
    }
}

TEST(SharedStandardAnalysis, EachAnalysisRunsOncePerBlockWithEveryReaderAttached) {
    const Outcome o = Sweep(true);
    ASSERT_GE(o.cycles, 5);
    // At 48000 Hz the standard readings read every cycle: one analysis each, and both readers
    // of the cycle take that one.
    EXPECT_EQ(o.readingsMade, o.cycles);
    EXPECT_EQ(o.feedAnalyses, o.readingsMade);
    EXPECT_EQ(o.readerRequests, 2 * o.cycles);
    EXPECT_EQ(o.readerAnalyses, 0);
    EXPECT_GT(o.sweepAnalyses, 0);
    // Nothing else ran: each analysis once, by whoever asked for it first.
    EXPECT_EQ(o.analyses, o.feedAnalyses + o.sweepAnalyses);
}

}  // namespace
}  // namespace qm::session
