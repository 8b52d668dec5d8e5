/*
 * Turns the settings of a frequency or level sweep into the list of points to play, refusing with
 * SweepSettingsError what cannot be played. Settings are checked first, then the number of points,
 * and only then is the list built, so a bad plan costs no memory. Each frequency played is moved
 * to a multiple of kFrequencyGridHz inside the sweep's range. The small 1e-9 terms keep rounding
 * errors from adding a step, a block or a point.
 */
#include "measure/SweepPlan.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/SampleBlock.h"

namespace qm::measure {

namespace {

std::string Hz(double hz) {
    return std::to_string(static_cast<long long>(std::lround(hz))) + " Hz";
}

void CheckFrequency(double hz, std::int32_t sampleRate, const char* what) {
    // The finite test is needed on its own, as a NaN would pass both comparisons. The limit is
    // rounded down for the message so that it never names a frequency that is refused: at 22050 Hz
    // the top is 9922.5 Hz, shown as 9922.
    if (!std::isfinite(hz) || hz < 20.0 || hz > SweepTopHz(sampleRate)) {
        throw SweepSettingsError(std::string(what) + " lies outside the sweep's range of 20 Hz to " +
                                 Hz(std::floor(SweepTopHz(sampleRate))) + " at " +
                                 std::to_string(sampleRate) + " Hz");
    }
}

// Refuses a plan of more points than a sweep measures, before any of them is computed.
void CheckPointCount(double points) {
    if (points > kMaxSweepPoints) {
        // The count comes as a double because a tiny step can make it larger than an integer
        // holds; the cap at 1e18 keeps the conversion for the message in range.
        throw SweepSettingsError("too many points: the sweep would measure " +
                                 std::to_string(static_cast<long long>(std::min(points, 1e18))) +
                                 " points, at most " + std::to_string(kMaxSweepPoints) + " are measured");
    }
}

}  // namespace

// A level above the maximum by no more than kLevelSlackDb is accepted and brought down to the
// maximum, so the result never exceeds kMaxToneDbfs.
double PlayableLevel(double dbfs, const char* what) {
    if (!std::isfinite(dbfs)) {
        throw SweepSettingsError(std::string(what) + " is not a number");
    }
    if (dbfs > kMaxToneDbfs + kLevelSlackDb) {
        throw SweepSettingsError(std::string(what) + " lies above the generator's maximum of -12.04 dBFS");
    }
    if (dbfs < kMinToneDbfs - 1e-9) {
        throw SweepSettingsError(std::string(what) +
                                 " lies below the generator's lowest level of -82.04 dBFS");
    }
    return std::min(dbfs, kMaxToneDbfs);
}

// At 44100 Hz the rate decides (19845 Hz), at 48000 Hz the cap of 20000 Hz does, since 0.45 x the
// rate is 21600.
double BandTopHz(std::int32_t sampleRate) {
    return std::min(20000.0, 0.45 * sampleRate);
}

double SweepTopHz(std::int32_t sampleRate) {
    return 0.45 * sampleRate;
}

// For settings judged before the stream's rate is known: it refuses only what no rate could play,
// so a frequency accepted here can still fail CheckFrequency at a lower rate.
void CheckFrequencyAtAnyRate(double hz, const char* what) {
    if (!std::isfinite(hz) || hz < 20.0 || hz > SweepTopHz(kHighestSweepRate)) {
        throw SweepSettingsError(
            std::string(what) + " lies outside the sweep's range of 20 Hz to 0.45 x the rate (" +
            Hz(SweepTopHz(kHighestSweepRate)) + " at " + std::to_string(kHighestSweepRate) + " Hz)");
    }
}

namespace {

// The grid point nearest to hz (`towards` 0), or the first one above (+1) or below (-1) it,
// within 20 Hz to SweepTopHz.
double GridFrequency(double hz, std::int32_t sampleRate, int towards) {
    // The limits are rounded inward, so clamping cannot give a grid point below 20 Hz or above the
    // top.
    const double lowest = std::ceil(20.0 / kFrequencyGridHz);
    const double highest = std::floor(SweepTopHz(sampleRate) / kFrequencyGridHz);
    const double steps = hz / kFrequencyGridHz;
    // A frequency already on the grid may divide to a hair beside a whole number; at
    // 100.0000000001 steps, rounding up gives 100 and not 101.
    const double step =
        towards > 0 ? std::ceil(steps - 1e-9) : (towards < 0 ? std::floor(steps + 1e-9) : std::round(steps));
    return std::clamp(step, lowest, highest) * kFrequencyGridHz;
}

}  // namespace

// Frequencies out of range are moved to the nearest playable one, not refused; callers that must
// refuse them check first.
double PlayableFrequency(double hz, std::int32_t sampleRate) {
    return GridFrequency(hz, sampleRate, 0);
}

// The span lasts kSpanPeriods periods of the lowest frequency, though not less than
// kShortestSpanSeconds, rounded up to whole blocks: 3.2 blocks become 4, exactly 3 stay 3. The
// frequency must be above 0.
std::int32_t SpanBlocks(double lowestHz, std::int32_t sampleRate) {
    const double frames = std::max(kShortestSpanSeconds, kSpanPeriods / lowestHz) * sampleRate;
    return static_cast<std::int32_t>(std::ceil(frames / engine::kBlockFrames - 1e-9));
}

std::vector<SweepPoint> FrequencySweepPoints(const FrequencySweepSettings& settings,
                                             std::int32_t sampleRate) {
    CheckFrequency(settings.fromHz, sampleRate, "The start frequency");
    CheckFrequency(settings.toHz, sampleRate, "The end frequency");
    if (settings.pointsPerOctave < 1) {
        throw SweepSettingsError("A sweep needs at least one point per octave");
    }
    const double level = PlayableLevel(settings.levelDbfs, "The level");
    const double octaves = std::abs(std::log2(settings.toHz / settings.fromHz));
    // Whole steps of at most 1/n octave; 20 Hz to 20 kHz at 3 an octave gives 31 points.
    const double wholeSteps = std::ceil(octaves * settings.pointsPerOctave - 1e-9);
    // Has to come before the conversion below, which a huge count would overflow.
    CheckPointCount(wholeSteps + 1.0);
    const auto steps = static_cast<std::int32_t>(wholeSteps);
    // Both ends on the grid inside the range asked (a sweep to 20000 Hz ends at 19998.05 Hz,
    // in the band), unless the range holds no grid point; the points between on the nearest.
    const int inward = settings.toHz >= settings.fromHz ? 1 : -1;
    // Rounding each end towards the other works for falling sweeps too, where the start is rounded
    // down and the end up.
    double first = GridFrequency(settings.fromHz, sampleRate, inward);
    double last = GridFrequency(settings.toHz, sampleRate, -inward);
    // When the range lies between two neighbouring grid points, the inward rounding makes the ends
    // cross; both then take the grid point nearest the start.
    if (inward * (last - first) < 0.0) {
        first = last = PlayableFrequency(settings.fromHz, sampleRate);
    }
    std::vector<SweepPoint> points;
    for (std::int32_t i = 0; i <= steps; ++i) {
        // Equal ends give no steps, and the guard avoids dividing 0 by 0; the sweep is then a
        // single point.
        const double t = steps == 0 ? 0.0 : static_cast<double>(i) / steps;
        // Evenly spaced on a logarithmic scale: from 20 Hz to 20 kHz in 30 steps, the second point
        // is 20 x 1000^(1/30), about 25.18 Hz, before it moves to the grid.
        const double hz =
            i == 0       ? first
            : i == steps ? last
                         : PlayableFrequency(settings.fromHz * std::pow(settings.toHz / settings.fromHz, t),
                                             sampleRate);
        // Closely spaced points can land on the same grid frequency; the repeat is dropped, so the
        // list may be shorter than the count checked above.
        if (points.empty() || points.back().frequencyHz != hz) {
            points.push_back({hz, level});
        }
    }
    return points;
}

// The end level is always played, with a shorter last step if need be: -60 to -20 dBFS in steps of
// 15 gives -60, -45, -30 and -20.
std::vector<SweepPoint> LevelSweepPoints(const LevelSweepSettings& settings, std::int32_t sampleRate) {
    CheckFrequency(settings.frequencyHz, sampleRate, "The frequency");
    const double from = PlayableLevel(settings.fromDbfs, "The start level");
    const double to = PlayableLevel(settings.toDbfs, "The end level");
    if (!std::isfinite(settings.stepDb) || settings.stepDb == 0.0) {
        throw SweepSettingsError("A level sweep needs a step other than 0 dB");
    }
    const double direction = to >= from ? 1.0 : -1.0;
    // The direction comes from the two levels alone; the sign of the step setting is ignored.
    const double step = direction * std::abs(settings.stepDb);
    // Counts the points before the end level plus the end itself: 40 dB in steps of 15 gives 2 + 2
    // = 4, in steps of 10 it gives 3 + 2 = 5, and equal levels give 1.
    CheckPointCount(std::floor(std::abs(to - from) / std::abs(settings.stepDb) - 1e-9) + 2.0);
    const double hz = PlayableFrequency(settings.frequencyHz, sampleRate);
    std::vector<SweepPoint> points;
    // Each level is computed from the start, so rounding errors do not add up. The margin stops
    // the loop before a level that equals the end but for rounding, which would play it twice.
    for (std::int32_t i = 0; direction * (to - (from + i * step)) > 1e-9; ++i) {
        points.push_back({hz, from + i * step});
    }
    points.push_back({hz, to});
    return points;
}

}  // namespace qm::measure
