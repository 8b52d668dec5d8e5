// The linear response's onset, found from the phase its band shows beyond the minimum phase.

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <vector>

#include "measure/SweptSine.h"
#include "measure/SweptSineParts.h"

namespace qm::measure {

using namespace swept;

namespace {

// Beyond the band, the magnitude that the onset search continues falls at most this far
// (nepers, 200 dB) below its value at the band's end.
constexpr double kContinuedDepth = 23.0;

struct Line {
    double value = 0.0;  // at the point asked
    double slope = 0.0;
    double centre = 0.0;  // the mean x, where the slope is best read
};

// The least-squares line through (x[k], y[k]) for k in first..last, its value at x[at].
Line LineAt(const std::vector<double>& x, const std::vector<double>& y, std::int64_t first, std::int64_t last,
            std::int64_t at) {
    double sx = 0.0;
    double sy = 0.0;
    for (std::int64_t k = first; k <= last; ++k) {
        sx += x[static_cast<std::size_t>(k)];
        sy += y[static_cast<std::size_t>(k)];
    }
    const double count = static_cast<double>(last - first + 1);
    const double mx = sx / count;
    const double my = sy / count;
    double sxx = 0.0;
    double sxy = 0.0;
    for (std::int64_t k = first; k <= last; ++k) {
        const double dx = x[static_cast<std::size_t>(k)] - mx;
        sxx += dx * dx;
        sxy += dx * (y[static_cast<std::size_t>(k)] - my);
    }
    const double slope = sxx > 0.0 ? sxy / sxx : 0.0;
    return {my + slope * (x[static_cast<std::size_t>(at)] - mx), slope, mx};
}

double Softplus(double x) {
    return x > 30.0 ? x : std::log1p(std::exp(x));
}

// A log magnitude continued beyond a band's end at `end` (value there `line.value`, slope
// `line.slope` read at `line.centre`) to x; `outward` +1 above the band, -1 below it. A slope
// that falls outward by less than a first-order section's asymptote is that of a first-order
// section whose corner gives it there; a steeper one goes on as a straight line; one that
// rises outward goes on flat.
double Continued(const Line& line, double end, double outward, double x) {
    const double falling = -outward * line.slope;  // 1: a first-order section's asymptote
    if (falling <= 1e-6) {
        return line.value;
    }
    if (falling >= 0.98) {
        return line.value + line.slope * (x - end);
    }
    // The section's slope -sigma(2 outward (x - corner)) equals the slope read at the centre.
    const double corner = line.centre - outward * 0.5 * std::log(falling / (1.0 - falling));
    return line.value -
           0.5 * (Softplus(2.0 * outward * (x - corner)) - Softplus(2.0 * outward * (end - corner)));
}

}  // namespace

// A band-limited response does not show where it starts: a low-pass in the path smears its
// pulse, whose peak then comes later than the sound does, by more samples the further the
// band's top lies below half the rate. What the band does show is the response's magnitude
// and phase. A path that is minimum-phase behind a delay (its filters, amplifiers and the
// converters' delays) has the phase its magnitude gives (the minimum phase, by the real
// cepstrum) plus the delay's: the onset is the whole number of samples whose delay best
// explains what the measured phase has beyond the minimum phase, each bin weighted by its
// power (its phase's precision). Beyond the band the magnitude is continued from the slope at
// each end, on the bilinear transform's scale tan(pi f / fs), where a digital first-order
// section is an analogue one (see Continued).
std::int64_t SweptSineResponse::OnsetReach() const {
    return FastLength(linearStart_ + std::llround(kResponseSeconds * sampleRate_)) / 2 + kOnsetNear + 1;
}

std::int64_t SweptSineResponse::OnsetFromPeak(const KeptResponse& h, std::int64_t peakAt) const {
    const double fs = sampleRate_;
    const std::int64_t pre = linearStart_;
    const std::int64_t length = pre + std::llround(kResponseSeconds * fs);
    RealTransform transform(FastLength(length));
    const std::int64_t n = transform.length();
    const std::int64_t bins = transform.bins();
    double* time = transform.time();
    std::fill(time, time + n, 0.0);
    for (std::int64_t k = 0; k < length; ++k) {
        time[k] = Circular(h, peakAt - pre + k) * Taper(k, length);
    }
    transform.Forward();
    const auto binHz = [&](std::int64_t k) { return static_cast<double>(k) * fs / static_cast<double>(n); };
    const auto first =
        std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(settings_.fromHz / binHz(1))));
    const auto last =
        std::min<std::int64_t>(bins - 2, static_cast<std::int64_t>(std::floor(settings_.toHz / binHz(1))));
    if (last - first < 16) {
        return 0;  // too few bins to tell a delay from the path's own phase
    }
    // The path's response in the band (the band edge divided out), its phase counted from
    // the peak, and the magnitude's logarithm over every bin.
    std::vector<std::complex<double>> path(static_cast<std::size_t>(bins));
    std::vector<double> logMagnitude(static_cast<std::size_t>(bins), 0.0);
    std::vector<double> warped(static_cast<std::size_t>(bins), 0.0);
    for (std::int64_t k = 1; k < bins; ++k) {
        warped[static_cast<std::size_t>(k)] =
            std::log(std::tan(std::min(0.5 - 1e-12, static_cast<double>(k) / static_cast<double>(n)) * kPi));
    }
    for (std::int64_t k = first; k <= last; ++k) {
        const double omega = 2.0 * kPi * static_cast<double>(k) / static_cast<double>(n);
        const std::complex<double> g =
            transform.frequency()[k] / BandEdge(binHz(k)) * std::polar(1.0, omega * static_cast<double>(pre));
        path[static_cast<std::size_t>(k)] = g;
        logMagnitude[static_cast<std::size_t>(k)] = std::log(std::max(std::abs(g), 1e-300));
    }
    // Each end's slope over its third of an octave (at least 4 bins).
    const auto lowEnd = std::clamp<std::int64_t>(
        static_cast<std::int64_t>(std::floor(first * std::exp2(1.0 / 3))), first + 3, last);
    const auto highStart = std::clamp<std::int64_t>(
        static_cast<std::int64_t>(std::ceil(last * std::exp2(-1.0 / 3))), first, last - 3);
    const Line low = LineAt(warped, logMagnitude, first, lowEnd, first);
    const Line high = LineAt(warped, logMagnitude, highStart, last, last);
    const double lowEdge = warped[static_cast<std::size_t>(first)];
    const double highEdge = warped[static_cast<std::size_t>(last)];
    for (std::int64_t k = 1; k < first; ++k) {
        logMagnitude[static_cast<std::size_t>(k)] = std::max(
            low.value - kContinuedDepth, Continued(low, lowEdge, -1.0, warped[static_cast<std::size_t>(k)]));
    }
    // At 0 Hz a magnitude that falls towards it is as deep as it goes; a flat one stays.
    logMagnitude[0] =
        low.slope > 1e-6 ? low.value - kContinuedDepth : (first > 1 ? logMagnitude[1] : low.value);
    for (std::int64_t k = last + 1; k < bins; ++k) {
        logMagnitude[static_cast<std::size_t>(k)] =
            std::max(high.value - kContinuedDepth,
                     Continued(high, highEdge, 1.0, warped[static_cast<std::size_t>(k)]));
    }
    // The real cepstrum, folded onto its causal half, transformed back: the minimum phase.
    for (std::int64_t k = 0; k < bins; ++k) {
        transform.frequency()[k] = logMagnitude[static_cast<std::size_t>(k)];
    }
    transform.Inverse();
    const double scale = 1.0 / static_cast<double>(n);
    time[0] *= scale;
    for (std::int64_t m = 1; m < n; ++m) {
        time[m] *= 2 * m < n ? 2.0 * scale : (2 * m == n ? scale : 0.0);
    }
    transform.Forward();
    // The measured phase beyond the minimum phase, weighted by each bin's power (its phase's
    // precision), as one phasor a bin. Its turn from bin to bin, averaged, is the delay from
    // the peak to the onset (the peak of a narrow band's pulse, its band edge's dispersion
    // included, can lie far from it); the whole number of samples near it whose delay brings
    // the phasors best into line (or into line reversed, for a path that inverts) is taken.
    std::vector<std::complex<double>> excess(static_cast<std::size_t>(bins));
    for (std::int64_t k = first; k <= last; ++k) {
        const std::complex<double> g = path[static_cast<std::size_t>(k)];
        excess[static_cast<std::size_t>(k)] =
            std::norm(g) * std::polar(1.0, std::arg(g) - transform.frequency()[k].imag());
    }
    std::complex<double> turn = 0.0;
    for (std::int64_t k = first; k < last; ++k) {
        const std::complex<double> a = excess[static_cast<std::size_t>(k)];
        const std::complex<double> b = excess[static_cast<std::size_t>(k + 1)];
        turn += std::sqrt(std::abs(a) * std::abs(b)) * std::polar(1.0, std::arg(b * std::conj(a)));
    }
    const double binTurn = 2.0 * kPi / static_cast<double>(n);  // one sample's delay, from bin to bin
    const std::int64_t near = -std::llround(std::arg(turn) / binTurn);
    std::array<double, 2 * kOnsetNear + 1> fit{};
    for (std::int64_t k = first; k <= last; ++k) {
        const double omega = binTurn * static_cast<double>(k);
        std::complex<double> turned = excess[static_cast<std::size_t>(k)] *
                                      std::polar(1.0, omega * static_cast<double>(near - kOnsetNear));
        const std::complex<double> step = std::polar(1.0, omega);
        for (double& sum : fit) {
            sum += turned.real();
            turned *= step;
        }
    }
    std::int32_t best = kOnsetNear;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(fit.size()); ++i) {
        best = std::abs(fit[static_cast<std::size_t>(i)]) > std::abs(fit[static_cast<std::size_t>(best)])
                   ? i
                   : best;
    }
    return near + best - kOnsetNear;
}

}  // namespace qm::measure
