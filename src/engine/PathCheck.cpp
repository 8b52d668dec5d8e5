#include "engine/PathCheck.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include "engine/PathCorrelation.h"
#include "engine/PathFit.h"

namespace qm::engine {
namespace {

using namespace pathcheck;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kFoundCorrelation = 0.3;  // normalised correlation that counts as found
constexpr double kCarries = 0.1;           // -20 dB re the strongest pair: the pair carries
constexpr double kSpreadLimit = 1e-4;      // -40 dB of taps beside the main one: not in step

// Amplitude of the sine on captured channel c over the middle 80 % of the section at `start`
// (of the played channel c when `captured` is null).
double SineLevel(const PathSequence& sequence, const std::int16_t* captured, std::int64_t delay,
                 std::int64_t start, int c) {
    const std::int64_t skip = sequence.sineFrames() / 10;
    const std::int64_t length = sequence.sineFrames() - 2 * skip;
    const double w = 2.0 * std::numbers::pi * PathSequence::kSineHz / sequence.sampleRate();
    std::complex<double> sum;
    double weights = 0.0;
    for (std::int64_t i = 0; i < length; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (i + 0.5) / length);
        const std::int64_t n = start + skip + i;
        const double x = captured != nullptr ? captured[2 * (delay + n) + c] : sequence.Sample(n, c);
        sum += hann * x * std::polar(1.0, -w * n);
        weights += hann;
    }
    return 2.0 * std::abs(sum) / weights;
}

double Db(double ratio) {
    return ratio > 0.0 ? 20.0 * std::log10(ratio) : kNaN;
}

std::string Routing(const std::array<std::array<bool, 2>, 2>& carries) {
    const bool ll = carries[0][0];
    const bool lr = carries[0][1];  // captured left from played right
    const bool rl = carries[1][0];
    const bool rr = carries[1][1];
    if (ll && rr && !lr && !rl) {
        return "straight";
    }
    if (lr && rl && !ll && !rr) {
        return "swapped";
    }
    if (ll && lr && rl && rr) {
        return "mono";
    }
    const bool leftComes = ll || rl;
    const bool rightComes = lr || rr;
    const bool leftHeard = ll || lr;
    const bool rightHeard = rl || rr;
    if (!leftComes || !rightComes || !leftHeard || !rightHeard) {
        return "one-sided";
    }
    return "mixed";
}

}  // namespace

PathFindings AnalysePath(const PathSequence& sequence, const std::int16_t* captured, std::int64_t frames) {
    PathFindings f;
    f.sampleRate = sequence.sampleRate();
    f.gainDb = {kNaN, kNaN};
    f.crosstalkDb = {kNaN, kNaN};
    f.dcDbfs = {kNaN, kNaN};
    f.residualDb = {kNaN, kNaN};
    const DelaySearch delay = FindDelay(sequence, captured, frames);
    if (delay.correlation < kFoundCorrelation) {
        return f;
    }
    f.latencyFrames = delay.lag;
    // The fit reaches kTaps frames past the sequence.
    if (delay.lag + sequence.frames() + kTaps > frames) {
        f.status = PathFindings::Status::kIncomplete;
        return f;
    }
    f.status = PathFindings::Status::kDone;
    const std::int64_t d = delay.lag;

    f.bitExact = true;
    for (std::int64_t n = 0; n < sequence.frames() && f.bitExact; ++n) {
        f.bitExact = captured[2 * (d + n)] == sequence.Sample(n, 0) &&
                     captured[2 * (d + n) + 1] == sequence.Sample(n, 1);
    }

    const std::int64_t noise = sequence.noiseFrames();
    const Fit fit = FitFilter(sequence, captured, d, 0, noise);
    std::array<std::array<double, 2>, 2> gain{};
    double strongest = 0.0;
    for (int c = 0; c < 2; ++c) {
        for (int p = 0; p < 2; ++p) {
            gain[c][p] = Response(fit.taps[c][p], PathSequence::kSineHz, f.sampleRate);
            strongest = std::max(strongest, gain[c][p]);
        }
    }
    std::array<std::array<bool, 2>, 2> carries{};
    for (int c = 0; c < 2; ++c) {
        for (int p = 0; p < 2; ++p) {
            carries[c][p] = gain[c][p] >= kCarries * strongest;
        }
    }
    f.channels = Routing(carries);
    // The captured channel that carries each played channel.
    const std::array<int, 2> heardOn =
        f.channels == "swapped" ? std::array<int, 2>{1, 0} : std::array<int, 2>{0, 1};

    const std::array<std::int64_t, 2> sineStart{sequence.leftSineStart(), sequence.rightSineStart()};
    const Fit firstHalf = FitFilter(sequence, captured, d, 0, noise / 2);
    const Fit secondHalf = FitFilter(sequence, captured, d, noise / 2, noise);
    double spread = 0.0;
    double drift = 0.0;
    double fraction = 0.0;
    int pairs = 0;
    for (int p = 0; p < 2; ++p) {
        const int c = heardOn[p];
        if (!carries[c][p]) {
            f.polarity[p] = 0;
            continue;
        }
        const Taps& taps = fit.taps[c][p];
        f.gainDb[p] = Db(SineLevel(sequence, captured, d, sineStart[p], c) /
                         SineLevel(sequence, nullptr, 0, sineStart[p], p));
        f.polarity[p] = taps[static_cast<std::size_t>(LargestTap(taps))] < 0.0 ? -1 : 1;
        spread = std::max(spread, Spread(taps));
        fraction += PhaseDelay(taps, PathSequence::kSineHz, f.sampleRate);
        drift += (PhaseDelay(secondHalf.taps[c][p], PathSequence::kSineHz, f.sampleRate) -
                  PhaseDelay(firstHalf.taps[c][p], PathSequence::kSineHz, f.sampleRate)) /
                 (noise / 2.0);
        ++pairs;
    }
    if (pairs > 0) {
        f.driftPpm = drift / pairs * 1e6;
        f.fractionalDelay = fraction / pairs;
    }
    f.resampled =
        !f.bitExact && (spread > kSpreadLimit || std::abs(f.driftPpm) > PathFindings::kDriftLimitPpm);

    for (int c = 0; c < 2; ++c) {
        // A DC counts when it stands out of what the fit leaves (three standard errors of the
        // mean) and, with nothing left, from the steps of 1 / noise of a mean of whole samples.
        const double error = 3.0 * std::sqrt(fit.residual[c] / noise / noise);
        if (std::abs(fit.dc[c]) >= std::max(0.5 / noise, error)) {
            f.dcDbfs[c] = Db(std::abs(fit.dc[c]) / 32768.0);
        }
    }
    // What the path adds to each side's tone: what a sinusoid leaves of the captured tone, less
    // what it leaves of the played one (the tone's own rounding to 16 bits), re the tone.
    const double toneHz = (1.0 - f.driftPpm * 1e-6) * PathSequence::kSineHz;
    for (int p = 0; p < 2; ++p) {
        if (f.polarity[p] == 0) {
            continue;
        }
        const double added = SineResidual(sequence, captured, d, sineStart[p], heardOn[p], toneHz) -
                             SineResidual(sequence, nullptr, 0, sineStart[p], p, PathSequence::kSineHz);
        if (added > 1e-13) {  // below -130 dB: the arithmetic's own rounding
            f.residualDb[p] = 10.0 * std::log10(added);
        }
    }
    // Crosstalk into channel p: the other channel's sine where p comes back, re where it does.
    for (int p = 0; p < 2; ++p) {
        const int other = 1 - p;
        const double own = SineLevel(sequence, captured, d, sineStart[other], heardOn[other]);
        const double leak = SineLevel(sequence, captured, d, sineStart[other], heardOn[p]);
        if (own > 0.0 && heardOn[p] != heardOn[other]) {
            f.crosstalkDb[p] = Db(leak / own);
        }
    }
    return f;
}

}  // namespace qm::engine
