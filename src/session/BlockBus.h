#pragma once
// The one way captured blocks reach their users: a list of subscribers, each at a stage that
// fixes when it is told, and the standard analysis of the stream as a shared product of each
// block (SharedStandardAnalysis: computed on the first request, then handed to every reader).
//
// A block is delivered in two phases. The capture handler announces it (the bus is its one
// BlockListener) right after the meter has processed it and before the block to play is
// filled: the stages kReadings and kPlayRuns are told then, so that a run that plays in place
// of the output sees every captured block before it fills the next one to play. The window
// calls Deliver() once the notification has been handled (the play block written): the
// stages kMeasures and kViews are told, and, when the block publishes a cycle (the meter's
// block 18), the cycle stages in their order. Within a stage, subscribers are told in the
// order they subscribed. A stream gap is told to every listener right before its next block,
// in the same stage order.
//
// Order, block by block:
//   kReadings    the standard readings (they number the block and read the shared analysis)
//   kPlayRuns    the check of the sound path (it plays in place of the output)
//   -- the block to play is filled and written --
//   kMeasures    the measurement sweep, the swept sine, the converter figures
//   kViews       the spectrum and scope window
//   kCycleSnapshot at a published cycle: the window takes the cycle's snapshot
//   kCycleFaces  the headless line or the plan's step, from that snapshot
//   kCycleWindow the window's own note of the cycle (the meter's bin leakage)
//   kCycleOthers the remote interface, the large readout
//
// A subscription made or ended while a block is delivered takes effect after that delivery.
// Plain C++; window's thread (or the command line's).

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/BlockListener.h"
#include "engine/SharedStandardAnalysis.h"

namespace qm::session {

enum class BlockStage {
    kReadings,
    kPlayRuns,
    kMeasures,
    kViews,
    kCycleSnapshot,
    kCycleFaces,
    kCycleWindow,
    kCycleOthers
};

// One captured block as the bus delivers it.
struct BusBlock {
    const double* samples = nullptr;  // 4096 interleaved samples in 16-bit units
    std::int32_t blockCounter = 0;    // the meter's position in its cycle after it (0..18)
    std::int32_t sampleRate = 0;      // Hz
    std::int64_t number = 0;          // blocks captured since the streams started, this one too
    bool published = false;           // it ends a cycle: the readings are published with it
    bool afterGap = false;            // the stream dropped out before it
};

class BlockBus : public engine::BlockListener {
  public:
    using BlockFunction = std::function<void(const BusBlock&)>;

    // A listener told of every block and gap at a block stage (kReadings .. kViews); not
    // owned. The number returned is what Unsubscribe takes.
    int Subscribe(BlockStage stage, engine::BlockListener& listener);
    // A function told of every block at a block stage, or of every published cycle's block at
    // a cycle stage.
    int Subscribe(BlockStage stage, BlockFunction function);
    void Unsubscribe(int id);
    bool subscribed(int id) const;

    // The shared analysis every block goes into before any subscriber is told.
    engine::SharedStandardAnalysis& analysis() { return analysis_; }
    const engine::SharedStandardAnalysis& analysis() const { return analysis_; }

    // Blocks delivered since the streams started; the streams start again from 1.
    std::int64_t blocks() const { return blocks_; }
    void StreamsRestarted() { blocks_ = 0; }

    // engine::BlockListener: the capture handler's announcement (the first phase).
    void BlockProcessed(const double* block, std::int32_t blockCounter, std::int32_t sampleRate) override;
    void StreamGap() override;
    // The second phase of the block announced since the last call; nothing when none was.
    void Deliver();

  private:
    struct Subscriber {
        int id = 0;
        BlockStage stage = BlockStage::kReadings;
        engine::BlockListener* listener = nullptr;
        BlockFunction function;
        bool ended = false;
    };

    int Add(Subscriber subscriber);
    // Tells the subscribers of the stages first .. last of the current block (or of a gap).
    void Tell(BlockStage first, BlockStage last, bool gap);
    void Settle();  // the subscriptions made or ended during a delivery take effect

    std::vector<Subscriber> subscribers_;  // by stage, then in order of subscription
    std::vector<Subscriber> added_;        // during a delivery
    engine::SharedStandardAnalysis analysis_;
    BusBlock block_;
    bool pending_ = false;  // announced, not yet delivered in full
    int delivering_ = 0;
    int nextId_ = 1;
    std::int64_t blocks_ = 0;
};

}  // namespace qm::session
