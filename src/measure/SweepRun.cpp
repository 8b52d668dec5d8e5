#include "measure/SweepRun.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/CaptureHandler.h"
#include "engine/ImdAnalysis.h"

namespace qm::measure {

SweepRun::SweepRun(std::vector<SweepPoint> points, std::int32_t sampleRate, SweepSignal& signal,
                   std::optional<generator::ImdTones> imd, engine::SharedStandardAnalysis* shared)
    : points_(std::move(points)),
      sampleRate_(sampleRate),
      signal_(signal),
      imd_(imd),
      own_(shared == nullptr ? std::make_unique<engine::SharedStandardAnalysis>() : nullptr),
      shared_(shared == nullptr ? *own_ : *shared),
      discardBlocks_(engine::kBlocksBeforePlay),
      limitBlocks_(
          static_cast<std::int32_t>(std::ceil(kSettleLimitSeconds * sampleRate / engine::kBlockFrames))) {
    if (own_) {
        own_->SetSampleRate(sampleRate);
    }
    rows_.reserve(2 * points_.size());
    levels_.reserve(static_cast<std::size_t>(engine::StandardAnalysis::kHeldBlocks) * 4);
}

std::int32_t SweepRun::LimitBlocks() const {
    return std::max(limitBlocks_, discardBlocks_ + afterGapBlocks_ + 3 * spanBlocks_);
}

void SweepRun::Start() {
    running_ = !points_.empty();
    completed_ = false;
    point_ = 0;
    rows_.clear();
    if (running_) {
        PlayPoint();
    } else {
        Finish(true);
    }
}

void SweepRun::PlayPoint() {
    if (imd_) {
        signal_.PlayPair(points_[point_], *imd_);
    } else {
        signal_.PlayTone(points_[point_]);
    }
    blocksSincePlay_ = 0;
    const double lowest = imd_ ? std::min(imd_->f1Hz, imd_->f2Hz) : points_[point_].frequencyHz;
    spanBlocks_ = SpanBlocks(lowest, sampleRate_);
    spannable_ = spanBlocks_ <= shared_.readingBlocks();  // the stream's rate is the run's
    levels_.clear();
    analysis_ = nullptr;
    held_ = 0;
    imdReadings_ = {};
}

void SweepRun::OnGap() {
    if (!running_) {
        return;
    }
    // A burst of gaps as the stream comes back (a server that resumes reports several) is one
    // dropout: a gap counts again only once the point played anew has had its blocks before
    // measuring; a stream that keeps dropping out still ends the point.
    if (gapsAtPoint_ == 0 || blocksSincePlay_ >= discardBlocks_) {
        ++gapsAtPoint_;
    }
    if (gapsAtPoint_ > kGapRepeats || ++gapsInBurst_ > kGapsInBurst) {
        Finish(false);
        return;
    }
    PlayPoint();
    // A stream that comes back from a gap may take a while to run steadily again (a server that
    // resumes catches up): the point waits a span more before it measures.
    afterGapBlocks_ = spanBlocks_;
}

void SweepRun::Stop() {
    if (running_) {
        Finish(false);
    }
}

void SweepRun::Finish(bool completed) {
    running_ = false;
    completed_ = completed;
    signal_.EndSweep();
}

void SweepRun::OnBlock(const double* block) {
    if (!running_) {
        return;
    }
    ++blocksSincePlay_;
    const bool timedOut = blocksSincePlay_ >= LimitBlocks();
    if (blocksSincePlay_ <= discardBlocks_ + afterGapBlocks_ && !timedOut) {
        return;  // the previous tone may still be on its way
    }
    if (own_) {
        own_->AddBlock(block, sampleRate_);
    }
    held_ = std::min(held_ + 1, engine::StandardAnalysis::kHeldBlocks);
    if (held_ >= spanBlocks_ || timedOut) {
        analysis_ = &shared_.Analysed(std::min(spanBlocks_, held_), conventions_);
        if (imd_) {
            imdReadings_ = {engine::ReadImd(*analysis_, engine::StandardAnalysis::kLeft, *imd_),
                            engine::ReadImd(*analysis_, engine::StandardAnalysis::kRight, *imd_)};
        }
        levels_.push_back({SteadyLevel(0), SteadyLevel(1)});
        const bool steady = Steady();
        if (steady || timedOut) {
            Record(steady);
        }
    }
}

// The new tone is there: the strongest component of a channel sits at the played frequency
// (or, for a pair, the intermodulation readings find both its tones).
bool SweepRun::ToneArrived(std::int32_t channel) const {
    if (imd_) {
        return imdReadings_[static_cast<std::size_t>(channel)].hasReading();
    }
    const engine::ChannelReadings& readings = channel == 0 ? analysis_->left() : analysis_->right();
    const double played = points_[point_].frequencyHz;
    return readings.hasTone() && std::abs(readings.fundamentalHz - played) <= std::max(1.0, 0.01 * played);
}

// The level whose steadiness decides: the fundamental's, or the pair's high tone's.
double SweepRun::SteadyLevel(std::int32_t channel) const {
    if (imd_) {
        return imdReadings_[static_cast<std::size_t>(channel)].f2Dbfs;
    }
    return channel == 0 ? analysis_->left().fundamentalDbfs : analysis_->right().fundamentalDbfs;
}

// The latest analysis spans the point's periods, every channel that carries the played tone
// does so at the level of the analysis half a span before, and at least one channel carries
// it.
bool SweepRun::Steady() const {
    const auto back = static_cast<std::size_t>((spanBlocks_ + 1) / 2);
    if (!spannable_ || held_ < spanBlocks_ || levels_.size() <= back) {
        return false;
    }
    const std::array<double, 2>& before = levels_[levels_.size() - 1 - back];
    bool any = false;
    for (std::int32_t c = 0; c < 2; ++c) {
        if (!ToneArrived(c)) {
            continue;
        }
        if (!(std::abs(SteadyLevel(c) - before[static_cast<std::size_t>(c)]) <= kSteadyDb)) {
            return false;
        }
        any = true;
    }
    return any;
}

void SweepRun::Record(bool settled) {
    const bool imd = imd_.has_value();
    rows_.push_back(
        {points_[point_], 0, settled, analysis_->left(), imd, imd ? imdReadings_[0] : engine::ImdReadings{}});
    rows_.push_back({points_[point_], 1, settled, analysis_->right(), imd,
                     imd ? imdReadings_[1] : engine::ImdReadings{}});
    if (settled && !delayMeasured_) {
        // The blocks before the two steady analyses may have held the old signal: later
        // points pass over as many before they measure.
        delayMeasured_ = true;
        discardBlocks_ = std::max(discardBlocks_, blocksSincePlay_ - spanBlocks_ - (spanBlocks_ + 1) / 2);
    }
    gapsAtPoint_ = 0;
    gapsInBurst_ = 0;
    afterGapBlocks_ = 0;
    if (++point_ >= points_.size()) {
        Finish(true);
        return;
    }
    PlayPoint();
}

}  // namespace qm::measure
