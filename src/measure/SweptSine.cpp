// The swept sine's sweep and the readings taken from its deconvolved responses.

#include "measure/SweptSine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <string>
#include <utility>

#include "measure/SweptSineParts.h"

namespace qm::measure {

using namespace swept;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string WholeHz(double hz) {
    return std::to_string(static_cast<long long>(std::floor(hz))) + " Hz";
}

// The sum of v[k] e^(-j omega (k - origin)): four phasors, each turned four samples at a time,
// so that the four products of a step do not wait for each other.
std::complex<double> TransformAt(const std::vector<double>& v, double omega, std::int64_t origin) {
    constexpr int kLanes = 4;
    double turnRe[kLanes];
    double turnIm[kLanes];
    double sumRe[kLanes] = {};
    double sumIm[kLanes] = {};
    for (int j = 0; j < kLanes; ++j) {
        const double angle = -omega * static_cast<double>(j - origin);
        turnRe[j] = std::cos(angle);
        turnIm[j] = std::sin(angle);
    }
    const double stepRe = std::cos(-omega * kLanes);
    const double stepIm = std::sin(-omega * kLanes);
    const std::size_t whole = v.size() / kLanes * kLanes;
    for (std::size_t k = 0; k < whole; k += kLanes) {
        for (int j = 0; j < kLanes; ++j) {
            sumRe[j] += v[k + j] * turnRe[j];
            sumIm[j] += v[k + j] * turnIm[j];
            const double re = turnRe[j] * stepRe - turnIm[j] * stepIm;
            turnIm[j] = turnRe[j] * stepIm + turnIm[j] * stepRe;
            turnRe[j] = re;
        }
    }
    std::complex<double> sum(sumRe[0] + sumRe[1] + sumRe[2] + sumRe[3],
                             sumIm[0] + sumIm[1] + sumIm[2] + sumIm[3]);
    for (std::size_t k = whole; k < v.size(); ++k) {
        sum += v[k] * std::polar(1.0, -omega * (static_cast<double>(k) - static_cast<double>(origin)));
    }
    return sum;
}

}  // namespace

std::complex<double> SweptSineResponse::BandEdge(double hz) const {
    // A 12th-order Butterworth high-pass (analog prototype) at 0.9 x the start frequency: six
    // sections s^2 / (s^2 + d s + 1), d = 2 sin((2k + 1) pi / 24), s = j f / corner. At the
    // sweep's start, 3/4 to 1 1/2 octaves lower, it is down by 44 dB or more: the sweep's own
    // edge there, which rings on both sides of the onset, is buried below it.
    static const std::array<double, 6> damping = [] {
        std::array<double, 6> d{};
        for (int k = 0; k < 6; ++k) {
            d[static_cast<std::size_t>(k)] = 2.0 * std::sin((2.0 * k + 1.0) * kPi / 24.0);
        }
        return d;
    }();
    const double w = hz / (kEdgeShare * settings_.fromHz);
    std::complex<double> response = 1.0;
    for (const double d : damping) {
        // -w^2 / ((1 - w^2) + j d w), written out (a complex division checks for infinities).
        const double re = 1.0 - w * w;
        const double im = d * w;
        response *= std::complex<double>(re, -im) * (-w * w / (re * re + im * im));
    }
    return response;
}

// ---- the sweep -----------------------------------------------------------------------

double CheckSweptSineSettings(const SweptSineSettings& settings, std::int32_t sampleRate) {
    if (sampleRate <= 0) {
        throw SweepSettingsError("The sample rate must lie above 0 Hz");
    }
    const double top = kSweptTopOfRate * sampleRate;
    for (const auto& [hz, what] :
         {std::pair{settings.fromHz, "The start frequency"}, std::pair{settings.toHz, "The end frequency"}}) {
        if (!std::isfinite(hz) || hz < kSweptLowestHz || hz > top) {
            throw SweepSettingsError(std::string(what) + " lies outside the swept sine's range of 1 Hz to " +
                                     WholeHz(top) + " at " + std::to_string(sampleRate) + " Hz");
        }
    }
    if (!(settings.fromHz < settings.toHz)) {
        throw SweepSettingsError("The start frequency must lie below the end frequency");
    }
    if (!std::isfinite(settings.seconds) || settings.seconds < kSweptShortestSeconds ||
        settings.seconds > kSweptLongestSeconds) {
        throw SweepSettingsError("The sweep's length must lie between 0.5 s and 60 s");
    }
    return PlayableLevel(settings.levelDbfs, "The level");
}

void CheckSweptFrequencyAtAnyRate(double hz, const char* what) {
    const double top = kSweptTopOfRate * kHighestSweepRate;
    if (!std::isfinite(hz) || hz < kSweptLowestHz || hz > top) {
        throw SweepSettingsError(std::string(what) +
                                 " lies outside the swept sine's range of 1 Hz to 0.45 x the rate (" +
                                 WholeHz(top) + " at " + std::to_string(kHighestSweepRate) + " Hz)");
    }
}

ExponentialSweep::ExponentialSweep(const SweptSineSettings& settings, std::int32_t sampleRate)
    : settings_(settings), sampleRate_(sampleRate) {
    levelDbfs_ = CheckSweptSineSettings(settings, sampleRate);
    amplitude_ = std::pow(10.0, levelDbfs_ / 20.0);
    endHz_ = std::min(settings.toHz * std::exp2(0.125), 0.48 * sampleRate);

    // Synchronized: f1 L a whole number k of cycles. The start is moved within its margin so
    // that the asked length comes out as closely as that allows.
    const double seconds = settings.seconds;
    const auto cycles = [&](double f1) { return f1 * seconds / std::log(endHz_ / f1); };
    double f1 = settings.fromHz * std::exp2(-1.0);
    const double k = std::max(1.0, std::round(cycles(f1)));
    double low = settings.fromHz * std::exp2(-1.5);
    double high = settings.fromHz * std::exp2(-0.75);
    if (cycles(low) <= k && k <= cycles(high)) {
        for (int i = 0; i < 100; ++i) {
            const double middle = 0.5 * (low + high);
            (cycles(middle) < k ? low : high) = middle;
        }
        f1 = 0.5 * (low + high);
    } else if (k > cycles(high)) {
        f1 = high;  // a short sweep from a low frequency: one cycle is the least
    }
    startHz_ = f1;
    rateSeconds_ = k / f1;
    cycles_ = k;
    lengthSeconds_ = rateSeconds_ * std::log(endHz_ / f1);
    fadeInSeconds_ = rateSeconds_ * std::log(settings.fromHz / f1);
    fadeOutSeconds_ = rateSeconds_ * std::log(settings.toHz / f1);
    frames_ = static_cast<std::int64_t>(std::ceil(lengthSeconds_ * sampleRate));
}

double ExponentialSweep::Sample(std::int64_t n) const {
    const double t = static_cast<double>(n) / sampleRate_;
    double w = 1.0;
    if (t < fadeInSeconds_) {
        w = 0.5 - 0.5 * std::cos(kPi * t / fadeInSeconds_);
    } else if (t > fadeOutSeconds_) {
        w = 0.5 +
            0.5 * std::cos(kPi * std::min(1.0, (t - fadeOutSeconds_) / (lengthSeconds_ - fadeOutSeconds_)));
    }
    // 2 pi k (e^(t/L) - 1): the phase 2 pi f1 L e^(t/L) less k whole cycles.
    return amplitude_ * w * std::sin(2.0 * kPi * cycles_ * std::expm1(t / rateSeconds_));
}

std::vector<double> ExponentialSweep::Samples() const {
    std::vector<double> samples(static_cast<std::size_t>(frames_));
    for (std::int64_t n = 0; n < frames_; ++n) {
        samples[static_cast<std::size_t>(n)] = Sample(n);
    }
    return samples;
}

double ExponentialSweep::QuietSeconds(SampleFormat format) const {
    // The band edge's least damped section, s^2 / (s^2 + d s + 1) with d = 2 sin(pi / 24) at
    // the corner w, decays as e^(-d w t / 2). Its ringing, seen through a cut that starts with
    // a step, leaks into the lowest frequencies a harmonic is read at (twice the start) about
    // 26 dB below the linear response's level times that decay; the least floor there (a
    // float capture's rounding at 192 kHz) lies near -200 dBc: kRingDepth nepers of decay put
    // the ringing below it with a margin. A coarser format's floor lies higher by its step.
    constexpr double kRingDepth = 21.0;
    const double depth = kRingDepth - std::log(SampleStep(format) / SampleStep(SampleFormat::kFloat32));
    const double decay = std::sin(kPi / 24.0) * 2.0 * kPi * kSweptEdgeShare * settings_.fromHz;
    return depth / decay;
}

std::int64_t ExponentialSweep::tailFrames(SampleFormat format) const {
    // The longest harmonic cut is the 2nd's: its pre-ring and up to kResponseSeconds, or half
    // its gap to the linear response.
    const double longestCut = kPreRingSeconds + std::min(kResponseSeconds, 0.5 * HarmonicAdvanceSeconds(2));
    const double seconds =
        std::max(kSweptTailSeconds, QuietSeconds(format) + kNoiseCuts * longestCut + 2.0 * kGuardSeconds);
    return static_cast<std::int64_t>(std::ceil(seconds * sampleRate_));
}

double ExponentialSweep::HarmonicAdvanceSeconds(std::int32_t harmonic) const {
    return rateSeconds_ * std::log(static_cast<double>(harmonic));
}

double SweptSineResponse::HarmonicPower(const HarmonicCut& cut, double hz) const {
    const double bin = hz * cut.padded / sampleRate_;
    const auto below = static_cast<std::size_t>(bin);
    if (below + 1 >= cut.power.size()) {
        return cut.power.back();
    }
    const double share = bin - static_cast<double>(below);
    return (1.0 - share) * cut.power[below] + share * cut.power[below + 1];
}

double SweptSineResponse::NoisePower(const HarmonicCut& cut, double hz) const {
    const double bin = hz * cut.padded / sampleRate_;
    const double halfWidth = std::max(1.0, bin * (std::exp2(1.0 / 48.0) - 1.0));
    const auto first = static_cast<std::size_t>(std::max(0.0, std::ceil(bin - halfWidth)));
    const auto last =
        std::min(cut.noisePower.size() - 1, static_cast<std::size_t>(std::floor(bin + halfWidth)));
    double sum = 0.0;
    for (std::size_t k = first; k <= last; ++k) {
        sum += cut.noisePower[k];
    }
    const double measured =
        last >= first ? sum / static_cast<double>(last - first + 1) : cut.noisePower.back();
    return measured + cut.roundingPerHz * hz * std::norm(BandEdge(hz));
}

ResponsePoint SweptSineResponse::At(double hz, std::int32_t channel) const {
    ResponsePoint point;
    point.frequencyHz = hz;
    point.channel = channel;
    point.gainDb = point.phaseDeg = kNaN;
    point.harmonicsDbc.fill(kNaN);
    point.harmonicFloorsDbc.fill(kNaN);
    const Channel& c = channels_[static_cast<std::size_t>(channel)];
    if (!c.returned) {
        return point;
    }
    // The linear response's transform at exactly hz, time counted from the onset.
    std::complex<double> sum = TransformAt(c.linear, 2.0 * kPi * hz / sampleRate_, linearStart_);
    sum /= BandEdge(hz);
    const double magnitude = std::abs(sum);
    point.gainDb = 20.0 * std::log10(magnitude);
    point.phaseDeg = std::arg(sum) * 180.0 / kPi;
    if (point.phaseDeg <= -180.0) {
        point.phaseDeg += 360.0;
    }
    if (hz < settings_.fromHz * (1.0 - 1e-9)) {
        return point;
    }
    for (std::int32_t harmonic = 2; harmonic <= kSweptHighestHarmonic; ++harmonic) {
        const HarmonicCut& cut = c.harmonics[static_cast<std::size_t>(harmonic - 2)];
        const double at = harmonic * hz;
        if (!cut.measured || at > settings_.toHz * (1.0 + 1e-9)) {
            continue;
        }
        const double edge = std::norm(BandEdge(at));
        const double power = HarmonicPower(cut, at) / edge;
        const double noise = NoisePower(cut, at) / edge;
        if (magnitude <= 0.0) {
            continue;
        }
        point.harmonicFloorsDbc[static_cast<std::size_t>(harmonic - 2)] =
            10.0 * std::log10(noise) - point.gainDb;
        if (!(power >= noise * std::pow(10.0, kHarmonicAboveNoiseDb / 10.0))) {
            continue;
        }
        point.harmonicsDbc[static_cast<std::size_t>(harmonic - 2)] = 10.0 * std::log10(power) - point.gainDb;
    }
    return point;
}

std::vector<ResponsePoint> SweptSineResponse::DenseRows() const {
    std::vector<ResponsePoint> rows;
    for (std::int32_t k = 0;; ++k) {
        const double hz = settings_.fromHz * std::exp2(k / 24.0);
        if (hz > settings_.toHz * (1.0 + 1e-9)) {
            break;
        }
        rows.push_back(At(hz, 0));
        rows.push_back(At(hz, 1));
    }
    return rows;
}

std::vector<SweepRow> SweptSineResponse::SteppedRows() const {
    const double octaves = std::log2(settings_.toHz / settings_.fromHz);
    const auto steps = static_cast<std::int32_t>(std::ceil(octaves * 3 - 1e-9));
    std::vector<SweepRow> rows;
    for (std::int32_t i = 0; i <= steps; ++i) {
        const double hz = i == steps ? settings_.toHz
                                     : settings_.fromHz * std::pow(settings_.toHz / settings_.fromHz,
                                                                   static_cast<double>(i) / steps);
        for (std::int32_t ch = 0; ch < 2; ++ch) {
            const ResponsePoint point = At(hz, ch);
            SweepRow row;
            row.point = {hz, levelDbfs_};
            row.channel = ch;
            row.settled = true;
            engine::ChannelReadings& r = row.readings;
            if (std::isfinite(point.gainDb)) {
                r.fundamentalHz = hz;
                r.fundamentalDbfs = levelDbfs_ + point.gainDb;
                double sum = 0.0;
                bool any = false;
                for (std::size_t h = 0; h < point.harmonicsDbc.size(); ++h) {
                    r.harmonicsDbc[h] = point.harmonicsDbc[h];
                    if (std::isfinite(point.harmonicsDbc[h])) {
                        sum += std::pow(10.0, point.harmonicsDbc[h] / 10.0);
                        any = true;
                    }
                }
                r.thdPercent = any ? 100.0 * std::sqrt(sum) : kNaN;
                r.noiseDbfs = channels_[static_cast<std::size_t>(ch)].tailNoiseDbfs;
                r.snrDb = r.fundamentalDbfs - r.noiseDbfs;
            }
            rows.push_back(row);
        }
    }
    return rows;
}

}  // namespace qm::measure
