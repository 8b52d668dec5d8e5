#pragma once
// One automatic measurement as it runs: the sweep's points played one after another through
// the generator, each measured by the standard analysis from the captured blocks once the
// new tone has come back and settled. An analysis of a point spans enough periods of the
// lowest frequency it plays (SpanBlocks: more blocks at low frequencies and high rates), and
// a point is settled when the latest analysis agrees with the one half a span before it:
// were the latest to hold a block from before the tone change reached the input, the earlier
// one would hold more than half a span of it and read otherwise. It is driven by the blocks
// that arrive, so the time a point takes is what the sound path's delay costs. Plain C++;
// window thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/ChannelReadings.h"
#include "engine/ImdReadings.h"
#include "engine/ReadingConventions.h"
#include "engine/SharedStandardAnalysis.h"
#include "engine/StandardAnalysis.h"
#include "generator/ImdSignal.h"
#include "measure/SweepPlan.h"

namespace qm::measure {

// What the sweep plays through: the generator, one sine on both channels.
class SweepSignal {
  public:
    virtual ~SweepSignal() = default;
    // From the next block on, the generator plays one sine at the point's frequency and
    // level.
    virtual void PlayTone(const SweepPoint& point) = 0;
    // From the next block on, the generator plays the two sines of an intermodulation
    // measurement (their frequencies and relative amplitudes as `tones` gives them, not the
    // point's frequency) with the play volume that one sine at the point's level gets: the
    // pair's peak lies 2.5 dB above that sine's (2 x 32767 / 6 against 32767 / 4).
    virtual void PlayPair(const SweepPoint& point, const generator::ImdTones& tones) = 0;
    // The sweep is over (completed or stopped): the generator goes back to what it played
    // before.
    virtual void EndSweep() = 0;
};

struct SweepRow {
    SweepPoint point;
    std::int32_t channel = 0;  // 0 left, 1 right
    bool settled = false;      // false: the point did not settle within the time allowed
    engine::ChannelReadings readings;
    bool imdMeasured = false;  // the sweep played an intermodulation pair
    engine::ImdReadings imd;
};

class SweepRun {
  public:
    // A point waits at most this long (play ring's delay included), or the path's delay and
    // three of its spans where that is longer, before it is written unsettled.
    static constexpr double kSettleLimitSeconds = 2.0;
    // Two analyses half a span apart whose fundamentals differ by no more than this are steady.
    static constexpr double kSteadyDb = 0.05;

    // Plans the analysis (throws std::runtime_error when FFTW cannot); `points` not empty.
    // With `imd`, every point plays that pair instead of one sine and is measured by the
    // intermodulation readings as well: it has arrived when they find both tones, and is
    // steady when the high tone's level is.
    // With `shared`, the points are read from that analysis of the captured stream, which
    // whoever hands out the blocks feeds each block before OnBlock (not owned); without it the
    // run feeds an analysis of its own.
    SweepRun(std::vector<SweepPoint> points, std::int32_t sampleRate, SweepSignal& signal,
             std::optional<generator::ImdTones> imd = std::nullopt,
             engine::SharedStandardAnalysis* shared = nullptr);

    // The band, weighting and THD+N reference of the points' readings (before Start).
    void SetConventions(const engine::ReadingConventions& conventions) { conventions_ = conventions; }

    // Plays the first point.
    void Start();
    // One captured block, 2048 interleaved stereo frames in 16-bit units. Moves on to the next point when
    // the current one is measured, and ends the sweep after the last.
    void OnBlock(const double* block);
    // Ends the sweep now; the rows measured so far stay.
    void Stop();
    // The capture or the playback dropped out: the point being measured starts again (its tone
    // played anew, its blocks so far discarded); a point that drops out more than kGapRepeats
    // times ends the sweep, not completed.
    void OnGap();
    static constexpr int kGapRepeats = 3;
    // Gaps at one point in all, bursts included, before the sweep gives up on the stream.
    static constexpr int kGapsInBurst = 64;

    bool running() const { return running_; }
    // Blocks that the current point's analysis spans.
    std::int32_t spanBlocks() const { return spanBlocks_; }
    bool completed() const { return completed_; }
    std::size_t pointIndex() const { return point_; }  // the point being measured
    std::size_t pointCount() const { return points_.size(); }
    const std::vector<SweepPoint>& points() const { return points_; }
    // Two rows a point, left then right, in the order measured.
    const std::vector<SweepRow>& rows() const { return rows_; }

  private:
    void PlayPoint();
    bool ToneArrived(std::int32_t channel) const;
    double SteadyLevel(std::int32_t channel) const;
    bool Steady() const;
    void Record(bool settled);
    void Finish(bool completed);
    std::int32_t LimitBlocks() const;

    std::vector<SweepPoint> points_;
    std::int32_t sampleRate_;
    SweepSignal& signal_;
    std::optional<generator::ImdTones> imd_;
    std::unique_ptr<engine::SharedStandardAnalysis> own_;  // without a shared one
    engine::SharedStandardAnalysis& shared_;
    engine::ReadingConventions conventions_{};
    // The current point's latest analysis (null before its first), and its blocks held so far.
    const engine::StandardAnalysis* analysis_ = nullptr;
    std::int32_t held_ = 0;
    std::array<engine::ImdReadings, 2> imdReadings_{};
    std::vector<SweepRow> rows_;
    std::size_t point_ = 0;
    bool running_ = false;
    bool completed_ = false;
    std::int32_t blocksSincePlay_ = 0;
    // Blocks that may still hold the previous tone after a change: at least the play ring's
    // lead, more when the first point showed a longer path.
    std::int32_t discardBlocks_;
    std::int32_t limitBlocks_;
    std::int32_t spanBlocks_ = 0;
    bool spannable_ = true;  // the analysis holds a span of the current point
    bool delayMeasured_ = false;
    // The levels of the current point's analyses, one a block, the latest last.
    std::vector<std::array<double, 2>> levels_;
    int gapsAtPoint_ = 0;
    int gapsInBurst_ = 0;              // every gap at this point, bursts counted gap by gap
    std::int32_t afterGapBlocks_ = 0;  // blocks the point passes over more since its last gap
};

}  // namespace qm::measure
