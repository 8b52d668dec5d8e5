// The play-and-capture run's mechanism, through a run of the test's own that plays a numbered
// ramp (frame k plays k on the left, -k on the right) through a delay line: what it keeps,
// when it tries, where it stops, and what a gap or a change of rate does.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <vector>

#include "engine/PlayCaptureRun.h"
#include "engine/SampleBlock.h"

namespace qm::engine {
namespace {

constexpr std::int32_t kRate = 48000;

// Plays the ramp; a try succeeds once `succeedAtTry` tries have been made (0: never).
template <typename Sample>
class RampRun : public PlayCaptureRun<Sample> {
  public:
    using Base = PlayCaptureRun<Sample>;
    using Cadence = typename Base::TryCadence;
    RampRun(std::int64_t signalFrames, Cadence cadence, int succeedAtTry)
        : Base(kRate, signalFrames, cadence), succeedAtTry_(succeedAtTry) {}

    using Base::captured;
    using Base::capturedFrames;
    using Base::expectedFrames;
    using Base::limitFrames;

    std::vector<std::int64_t> tryFrames;  // the capture's length at each try
    std::int64_t lastFrames = -1;         // and at the last analysis
    int rateChanges = 0;
    int gapsSeen = 0;
    bool restartOnGap = true;

  private:
    void PlayBlock(std::int64_t firstFrame, double* out) override {
        for (std::int32_t k = 0; k < kBlockFrames; ++k) {
            out[2 * k] = static_cast<double>(firstFrame + k);
            out[2 * k + 1] = -static_cast<double>(firstFrame + k);
        }
    }
    void TryAnalysis() override {
        tryFrames.push_back(capturedFrames());
        if (succeedAtTry_ > 0 && static_cast<int>(tryFrames.size()) == succeedAtTry_) {
            this->End();
        }
    }
    void LastAnalysis() override {
        lastFrames = capturedFrames();
        this->End();
    }
    void RateChanged() override { ++rateChanges; }
    void Gap() override {
        ++gapsSeen;
        if (restartOnGap) {
            this->Restart();
        } else {
            this->End();
        }
    }

    int succeedAtTry_;
};

// The path: what was played comes back `delayFrames` later (silence before).
class DelayLine {
  public:
    // The capture handler's first block holds nothing played: one block more.
    explicit DelayLine(std::int64_t delayFrames)
        : pending_(static_cast<std::size_t>(2 * (delayFrames + kBlockFrames)), 0.0) {}

    // Captures one block into `run`, then plays one.
    template <typename Run>
    void Cycle(Run& run, std::int32_t rate = kRate) {
        // As the capture handler does: the block captured first, then the next one to play.
        std::vector<double> in(kBlockSamples);
        for (double& sample : in) {
            sample = pending_.front();
            pending_.pop_front();
        }
        run.BlockProcessed(in.data(), 0, rate);
        std::vector<double> out(kBlockSamples);
        run.FillPlayBlock(out.data());
        pending_.insert(pending_.end(), out.begin(), out.end());
    }

  private:
    std::deque<double> pending_;
};

TEST(PlayCaptureRun, KeepsEveryCapturedFrameAsItCameInBothSampleTypes) {
    constexpr std::int64_t kDelay = 5000;
    const auto check = [](auto& run) {
        DelayLine path(kDelay);
        for (int b = 0; b < 30; ++b) {
            path.Cycle(run);
        }
        ASSERT_EQ(run.capturedFrames(), 30 * kBlockFrames);
        // Frame k of the capture is frame k - kDelay - one block of the ramp: the first block
        // is played after the first capture.
        const std::int64_t lag = kDelay + kBlockFrames;
        for (std::int64_t k = 0; k < run.capturedFrames(); ++k) {
            const double played = k >= lag ? static_cast<double>(k - lag) : 0.0;
            ASSERT_EQ(run.captured()[2 * k], played) << k;
            ASSERT_EQ(run.captured()[2 * k + 1], -played) << k;
        }
    };
    RampRun<double> wide(48000, {4, false}, 0);
    check(wide);
    RampRun<float> narrow(48000, {4, false}, 0);
    check(narrow);
}

TEST(PlayCaptureRun, TriesFromTheExpectedFrameOnAtItsCadenceAndStopsAtTheLimit) {
    // The signal ends mid-block, so the first try falls on the block that crosses it.
    constexpr std::int64_t kSignal = 20000;
    const std::int64_t expected = (PlayCaptureRun<double>::kRingBlocks + 1) * kBlockFrames + kSignal;
    const std::int64_t limit = expected + static_cast<std::int64_t>(std::ceil(3.0 * kRate));
    const std::int64_t firstBlock = (expected + kBlockFrames - 1) / kBlockFrames;
    const std::int64_t limitBlock = (limit + kBlockFrames - 1) / kBlockFrames;
    struct Case {
        std::int32_t every;
        bool firstAtOnce;
        std::int64_t firstTryBlock;
    };
    for (const Case c :
         {Case{4, false, firstBlock + 3}, Case{6, true, firstBlock}, Case{1, true, firstBlock}}) {
        RampRun<double> run(kSignal, {c.every, c.firstAtOnce}, 0);
        EXPECT_EQ(run.expectedFrames(), expected);
        EXPECT_EQ(run.limitFrames(), limit);
        EXPECT_DOUBLE_EQ(run.expectedSeconds(), static_cast<double>(expected) / kRate);
        EXPECT_DOUBLE_EQ(run.limitSeconds(), static_cast<double>(limit) / kRate);
        DelayLine path(3000);
        for (std::int64_t b = 0; b < limitBlock + 10; ++b) {
            path.Cycle(run);
        }
        ASSERT_FALSE(run.tryFrames.empty());
        std::vector<std::int64_t> want;
        for (std::int64_t b = c.firstTryBlock; b < limitBlock; b += c.every) {
            want.push_back(b * kBlockFrames);
        }
        EXPECT_EQ(run.tryFrames, want) << c.every;
        EXPECT_EQ(run.lastFrames, limitBlock * kBlockFrames);
        EXPECT_EQ(run.capturedFrames(), limitBlock * kBlockFrames);  // nothing kept after the limit
        EXPECT_TRUE(run.finished());
        EXPECT_EQ(run.progress(), 1.0);
    }
}

TEST(PlayCaptureRun, ASuccessfulTryEndsTheRunAndProgressFollowsTheCapture) {
    RampRun<double> run(10000, {1, true}, 2);
    DelayLine path(0);
    EXPECT_EQ(run.progress(), 0.0);
    path.Cycle(run);
    EXPECT_DOUBLE_EQ(run.progress(),
                     static_cast<double>(kBlockFrames) / static_cast<double>(run.expectedFrames()));
    while (!run.finished() && run.capturedFrames() < run.limitFrames()) {
        path.Cycle(run);
        EXPECT_LE(run.progress(), run.finished() ? 1.0 : 0.99);
    }
    EXPECT_TRUE(run.finished());
    ASSERT_EQ(run.tryFrames.size(), 2u);
    EXPECT_EQ(run.tryFrames[1], run.tryFrames[0] + kBlockFrames);
    EXPECT_EQ(run.lastFrames, -1);
    const std::int64_t kept = run.capturedFrames();
    path.Cycle(run);
    EXPECT_EQ(run.capturedFrames(), kept);
}

TEST(PlayCaptureRun, AGapRestartsTheSignalOrEndsTheRun) {
    RampRun<double> run(48000, {4, false}, 0);
    DelayLine path(0);
    for (int b = 0; b < 5; ++b) {
        path.Cycle(run);
    }
    run.StreamGap();
    EXPECT_EQ(run.gapsSeen, 1);
    EXPECT_EQ(run.capturedFrames(), 0);
    // The next block played starts the ramp again.
    std::vector<double> out(kBlockSamples);
    run.FillPlayBlock(out.data());
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[2 * (kBlockFrames - 1)], kBlockFrames - 1.0);

    RampRun<double> ending(48000, {4, false}, 0);
    ending.restartOnGap = false;
    ending.StreamGap();
    EXPECT_TRUE(ending.finished());
    ending.StreamGap();  // a finished run is told no more
    EXPECT_EQ(ending.gapsSeen, 1);
}

TEST(PlayCaptureRun, AnotherRateEndsTheRunOnce) {
    RampRun<double> run(48000, {1, true}, 0);
    DelayLine path(0);
    path.Cycle(run);
    path.Cycle(run, 44100);
    path.Cycle(run, 44100);
    EXPECT_TRUE(run.finished());
    EXPECT_EQ(run.rateChanges, 1);
    EXPECT_EQ(run.capturedFrames(), kBlockFrames);
    EXPECT_TRUE(run.tryFrames.empty());
}

}  // namespace
}  // namespace qm::engine
