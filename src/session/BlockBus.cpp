/*
 * Keeps the subscribers sorted by stage and passes captured blocks to them in two phases.
 * BlockProcessed feeds the shared analysis, fills block_ and has Tell walk the first two stages;
 * Deliver later walks the other stages with the same block_. While Tell runs, additions wait in
 * added_ and ended entries are only marked; Settle brings the list up to date once the outermost
 * delivery is over.
 */
#include "session/BlockBus.h"

#include <algorithm>
#include <utility>

#include "engine/MeterEngine.h"

namespace qm::session {
namespace {

// Relies on the order of the enum: cycle stages must stand from kCycleSnapshot on, block stages
// before it.
bool CycleStage(BlockStage stage) {
    return stage >= BlockStage::kCycleSnapshot;
}

}  // namespace

int BlockBus::Subscribe(BlockStage stage, engine::BlockListener& listener) {
    Subscriber subscriber;
    subscriber.stage = stage;
    subscriber.listener = &listener;
    return Add(std::move(subscriber));
}

int BlockBus::Subscribe(BlockStage stage, BlockFunction function) {
    Subscriber subscriber;
    subscriber.stage = stage;
    subscriber.function = std::move(function);
    return Add(std::move(subscriber));
}

int BlockBus::Add(Subscriber subscriber) {
    subscriber.id = nextId_++;
    const int id = subscriber.id;
    // An insert now could move the entry whose function is running, as Tell holds a reference into
    // the vector.
    if (delivering_ > 0) {
        added_.push_back(std::move(subscriber));
        return id;
    }
    // After the last one of its stage or an earlier one.
    const auto at = std::find_if(subscribers_.begin(), subscribers_.end(),
                                 [&](const Subscriber& s) { return s.stage > subscriber.stage; });
    subscribers_.insert(at, std::move(subscriber));
    return id;
}

void BlockBus::Unsubscribe(int id) {
    for (Subscriber& s : subscribers_) {
        if (s.id == id) {
            // Marked rather than erased, since a function may end its own subscription and must
            // not be destroyed during its own call.
            s.ended = true;
        }
    }
    std::erase_if(added_, [id](const Subscriber& s) { return s.id == id; });
    Settle();
}

bool BlockBus::subscribed(int id) const {
    const auto is = [id](const Subscriber& s) { return s.id == id && !s.ended; };
    return std::any_of(subscribers_.begin(), subscribers_.end(), is) ||
           std::any_of(added_.begin(), added_.end(), is);
}

void BlockBus::Settle() {
    if (delivering_ > 0) {
        return;
    }
    std::erase_if(subscribers_, [](const Subscriber& s) { return s.ended; });
    std::vector<Subscriber> added = std::move(added_);
    added_.clear();
    for (Subscriber& s : added) {
        const BlockStage stage = s.stage;
        const auto at = std::find_if(subscribers_.begin(), subscribers_.end(),
                                     [stage](const Subscriber& other) { return other.stage > stage; });
        subscribers_.insert(at, std::move(s));
    }
}

void BlockBus::Tell(BlockStage first, BlockStage last, bool gap) {
    ++delivering_;
    // By index: the vector does not change while delivering (additions wait in added_).
    for (std::size_t i = 0; i < subscribers_.size(); ++i) {
        Subscriber& s = subscribers_[i];
        if (s.ended || s.stage < first || s.stage > last) {
            continue;
        }
        if (gap) {
            if (s.listener != nullptr) {
                s.listener->StreamGap();
            }
        } else if (s.listener != nullptr) {
            s.listener->BlockProcessed(block_.samples, block_.blockCounter, block_.sampleRate);
        } else if (s.function && (!CycleStage(s.stage) || block_.published)) {
            // Gaps do not come here, so a function learns of one from the block's afterGap.
            s.function(block_);
        }
    }
    --delivering_;
    Settle();
}

void BlockBus::StreamGap() {
    block_.afterGap = true;
    Tell(BlockStage::kReadings, BlockStage::kPlayRuns, true);
}

void BlockBus::BlockProcessed(const double* block, std::int32_t blockCounter, std::int32_t sampleRate) {
    analysis_.AddBlock(block, sampleRate);
    ++blocks_;
    // Only the pointer is kept, so the caller's samples must stay valid until Deliver has run.
    block_.samples = block;
    block_.blockCounter = blockCounter;
    block_.sampleRate = sampleRate;
    block_.number = blocks_;
    block_.published = blockCounter == engine::kCycleBlocks - 1;
    pending_ = true;
    Tell(BlockStage::kReadings, BlockStage::kPlayRuns, false);
}

void BlockBus::Deliver() {
    if (!pending_) {
        return;
    }
    // Cleared before anyone is told, so a subscriber that calls Deliver again does not start a
    // second round.
    pending_ = false;
    if (block_.afterGap) {
        Tell(BlockStage::kMeasures, BlockStage::kViews, true);
    }
    Tell(BlockStage::kMeasures, BlockStage::kCycleOthers, false);
    // Cleared only now, because the second phase needs the flag to tell the later stages of the
    // gap.
    block_.afterGap = false;
}

}  // namespace qm::session
