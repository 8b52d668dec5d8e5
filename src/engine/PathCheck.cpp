#include "engine/PathCheck.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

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
double SineLevel(const PathSequence& sequence, const double* captured, std::int64_t delay, std::int64_t start,
                 int c) {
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

// The bits of the coarsest grid of 2^-k of full scale (k from 1 to 23) that every captured
// sample over the sequence's span lies on; 0 when a sample lies on none of them (finer than
// 24 bits, or not a number) or when all of them are zero.
int CarriedBits(const PathSequence& sequence, const double* captured, std::int64_t delay) {
    constexpr int kGridBits = 24;
    int bits = 0;
    for (std::int64_t i = 2 * delay; i < 2 * (delay + sequence.frames()); ++i) {
        const double steps = captured[i] * 256.0;  // in 24-bit steps
        if (!(std::abs(steps) < 0x1p52) || steps != std::floor(steps)) {
            return 0;
        }
        const auto whole = static_cast<std::int64_t>(std::abs(steps));
        if (whole != 0) {
            const int zeros = std::min(std::countr_zero(static_cast<std::uint64_t>(whole)), kGridBits - 1);
            bits = std::max(bits, kGridBits - zeros);
            if (bits >= kGridBits) {
                return 0;
            }
        }
    }
    return bits;
}

// The bits a path carries that cuts the low bits of the sequence's 24, or 0. A coarser grid
// alone does not tell: a gain of a power of two lifts the samples onto one with no bit lost,
// and a clipping path can land there too. A cut also leaves what no filter of the played
// samples explains (above a hundredth of the 24-bit rounding's own noise), and no more than
// the cut itself, a step of its grid, per sample.
int CutBits(const PathSequence& sequence, const double* captured, std::int64_t delay, const Fit& fit,
            std::int64_t noise) {
    const int bits = CarriedBits(sequence, captured, delay);
    if (bits == 0) {
        return 0;
    }
    const double lost = 0.01 * static_cast<double>(noise) * sequence.gridStep() * sequence.gridStep() / 12.0;
    const double cut = std::ldexp(1.0, 16 - bits);
    const double most = static_cast<double>(noise) * cut * cut;
    const bool something = fit.residual[0] > lost || fit.residual[1] > lost;
    const bool onlyTheCut = fit.residual[0] <= most && fit.residual[1] <= most;
    return something && onlyTheCut ? bits : 0;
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

PathFindings AnalysePath(const PathSequence& sequence, const double* heard, std::int64_t frames) {
    // A float stream can bring back samples that are not numbers: the searches and fits read
    // them as silence, the comparisons with the played samples see them as they came.
    std::vector<double> finite;
    const double* captured = heard;
    if (std::any_of(heard, heard + 2 * std::max<std::int64_t>(frames, 0),
                    [](double x) { return !std::isfinite(x); })) {
        finite.assign(heard, heard + 2 * frames);
        std::replace_if(
            finite.begin(), finite.end(), [](double x) { return !std::isfinite(x); }, 0.0);
        captured = finite.data();
    }
    PathFindings f;
    f.sampleRate = sequence.sampleRate();
    f.format = sequence.format();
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
        f.bitExact =
            heard[2 * (d + n)] == sequence.Sample(n, 0) && heard[2 * (d + n) + 1] == sequence.Sample(n, 1);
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
    if (!f.bitExact && sequence.gridBits() > 16) {
        f.truncatedToBits = CutBits(sequence, heard, d, fit, noise);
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
        // mean: from the energy left, or from how the mean left wanders along the noise where
        // that is more, as behind a path that blocks DC) and, with nothing left, from the steps
        // of step / noise of a mean of samples on the format's grid.
        const double error = 3.0 * std::max(std::sqrt(fit.residual[c] / noise / noise), fit.dcError[c]);
        if (std::abs(fit.dc[c]) >= std::max(0.5 * SampleStep(sequence.format()) / noise, error)) {
            f.dcDbfs[c] = Db(std::abs(fit.dc[c]) / 32768.0);
        }
    }
    // What the path adds to each side's tone: what a sinusoid leaves of the captured tone, less
    // what it leaves of the played one (the tone's own rounding to the sequence's grid), re the
    // tone. Below a floor some 38 dB under that rounding's own (-130 dB on the 16-bit grid,
    // -178 dB on the 24-bit one) a difference is the arithmetic's rounding.
    const double floor = 1e-13 * sequence.gridStep() * sequence.gridStep();
    const double toneHz = (1.0 - f.driftPpm * 1e-6) * PathSequence::kSineHz;
    for (int p = 0; p < 2; ++p) {
        if (f.polarity[p] == 0) {
            continue;
        }
        const double added = SineResidual(sequence, captured, d, sineStart[p], heardOn[p], toneHz) -
                             SineResidual(sequence, nullptr, 0, sineStart[p], p, PathSequence::kSineHz);
        if (added > floor) {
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
