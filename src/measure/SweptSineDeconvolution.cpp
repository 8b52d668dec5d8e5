// The swept sine's deconvolution: each channel's capture divided by the played sweep's
// spectrum in double precision, one channel at a time, and the cuts read from the responses.

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include "measure/SweptSine.h"
#include "measure/SweptSineParts.h"

namespace qm::measure {

using namespace swept;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A channel holds the sweep when its linear response's peak stands this far above the noise
// of the deconvolution.
constexpr double kReturnAboveNoise = 100.0;  // 40 dB

const char* const kNoReturn =
    "The sweep did not come back at the input: check the connection and the input's level";

// The power spectrum of the tapered cut of `length` samples of `h` from `start`, added to
// `power` (of transform.bins() values).
template <class Response>
void AddCutPower(const Response& h, std::int64_t start, std::int64_t length, RealTransform& transform,
                 std::vector<double>& power) {
    double* time = transform.time();
    std::fill(time, time + transform.length(), 0.0);
    for (std::int64_t k = 0; k < length; ++k) {
        time[k] = Circular(h, start + k) * Taper(k, length);
    }
    transform.Forward();
    const std::complex<double>* spectrum = transform.frequency();
    for (std::int64_t k = 0; k < transform.bins(); ++k) {
        power[static_cast<std::size_t>(k)] += std::norm(spectrum[k]);
    }
}

// The RMS of the Hann-windowed stretch from 20 Hz to the band's top, dB re a full-scale sine.
template <class Captured>
double BandNoiseDbfs(const Captured& captured, std::int32_t channel, std::int64_t start, std::int64_t length,
                     std::int32_t sampleRate) {
    RealTransform transform(length, false);
    double* time = transform.time();
    double windowPower = 0.0;
    for (std::int64_t k = 0; k < length; ++k) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * (static_cast<double>(k) + 0.5) / length);
        time[k] = w * captured(start + k, channel) / 32768.0;
        windowPower += w * w;
    }
    transform.Forward();
    const double binHz = static_cast<double>(sampleRate) / length;
    const auto first = static_cast<std::int64_t>(std::ceil(20.0 / binHz));
    const auto last =
        std::min(transform.bins() - 1, static_cast<std::int64_t>(std::floor(BandTopHz(sampleRate) / binHz)));
    double sum = 0.0;
    for (std::int64_t k = first; k <= last; ++k) {
        sum += std::norm(transform.frequency()[k]);
    }
    // Both halves of the spectrum, through the window; a full-scale sine has a power of 1/2.
    const double power = 2.0 * sum / (static_cast<double>(length) * windowPower);
    return power > 0.0 ? 10.0 * std::log10(power / 0.5) : -std::numeric_limits<double>::infinity();
}

std::vector<double> InUnits(const std::int16_t* interleaved, std::int64_t frames) {
    return std::vector<double>(interleaved, interleaved + 2 * std::max<std::int64_t>(frames, 0));
}

}  // namespace

namespace swept {

std::int64_t FastLength(std::int64_t n) {
    for (std::int64_t m = std::max<std::int64_t>(n, 2);; ++m) {
        std::int64_t rest = m;
        for (const std::int64_t f : {2, 3, 5, 7}) {
            while (rest % f == 0) {
                rest /= f;
            }
        }
        if (rest == 1) {
            return m;
        }
    }
}

std::int64_t FastEvenLength(std::int64_t n) {
    std::int64_t m = FastLength(n);
    while (m % 2 != 0) {
        m = FastLength(m + 1);
    }
    return m;
}

namespace {

// e^(-2 pi i k / n) for k = 0, 1, ...: a product that turns by one step, set again from the
// sine and cosine every 64 steps (its error stays within 64 roundings).
class Turn {
  public:
    explicit Turn(std::int64_t n) : n_(static_cast<double>(n)), step_(std::polar(1.0, -2.0 * kPi / n_)) {}
    std::complex<double> At(std::int64_t k) {
        if (k % 64 == 0) {
            value_ = std::polar(1.0, -2.0 * kPi * static_cast<double>(k) / n_);
        } else {
            value_ *= step_;
        }
        return value_;
    }

  private:
    double n_;
    std::complex<double> step_;
    std::complex<double> value_ = 1.0;
};

}  // namespace

LongRealTransform::LongRealTransform(std::int64_t length)
    : length_(length),
      forward_(engine::KeptPlan(engine::TransformKind::kComplexForward, length / 2, true)),
      backward_(engine::KeptPlan(engine::TransformKind::kComplexBackward, length / 2, true)) {}

// With Z the transform of z(m) = x(2m) + i x(2m + 1), m < h = n / 2: the even samples' transform
// E(k) = (Z(k) + Z*(h - k)) / 2, the odd ones' O(k) = (Z(k) - Z*(h - k)) / 2i, and
// X(k) = E(k) + W^k O(k), with W = e^(-2 pi i / n); and since E(h - k) = E*(k), O(h - k) =
// O*(k) and W^(h - k) = -W*^k, X(h - k) = (E(k) - W^k O(k))*: bins k and h - k at once.
void LongRealTransform::Forward(double* data) const {
    const std::int64_t h = length_ / 2;
    forward_->Execute(data, data);
    auto* z = reinterpret_cast<std::complex<double>*>(data);
    const std::complex<double> z0 = z[0];
    z[0] = {z0.real() + z0.imag(), 0.0};
    z[h] = {z0.real() - z0.imag(), 0.0};
    Turn turn(length_);
    constexpr std::complex<double> kJ{0.0, 1.0};
    for (std::int64_t k = 1; 2 * k <= h; ++k) {
        const std::complex<double> a = z[k];
        const std::complex<double> b = z[h - k];
        const std::complex<double> w = turn.At(k);
        const std::complex<double> even = 0.5 * (a + std::conj(b));
        const std::complex<double> odd = -0.5 * kJ * (a - std::conj(b));
        // For h - k: E(h - k) = E*(k), O(h - k) = O*(k), W^(h - k) = -W*^k.
        z[k] = even + w * odd;
        z[h - k] = std::conj(even) - std::conj(w) * std::conj(odd);
    }
}

// The other way: E(k) = (X(k) + X*(h - k)) / 2, O(k) = (X(k) - X*(h - k)) W^(-k) / 2, and
// Z(k) = 2 (E(k) + i O(k)), whose unscaled inverse is n / 2 x 2 = n x z(m); bins k and h - k
// at once, as in Forward.
void LongRealTransform::Backward(double* data) const {
    const std::int64_t h = length_ / 2;
    auto* z = reinterpret_cast<std::complex<double>*>(data);
    const double first = z[0].real();
    const double middle = z[h].real();
    z[0] = {first + middle, first - middle};
    Turn turn(length_);
    constexpr std::complex<double> kJ{0.0, 1.0};
    for (std::int64_t k = 1; 2 * k <= h; ++k) {
        const std::complex<double> a = z[k];
        const std::complex<double> b = z[h - k];
        const std::complex<double> w = std::conj(turn.At(k));
        z[k] = (a + std::conj(b)) + kJ * (a - std::conj(b)) * w;
        // W^(-(h - k)) = -W^k.
        z[h - k] = (b + std::conj(a)) - kJ * (b - std::conj(a)) * std::conj(w);
    }
    backward_->Execute(data, data);
}

RealTransform::RealTransform(std::int64_t length, bool withInverse)
    : length_(length),
      time_(static_cast<std::size_t>(length)),
      frequency_(2 * static_cast<std::size_t>(length / 2 + 1)),
      forward_(engine::KeptPlan(engine::TransformKind::kRealForward, length, false)) {
    if (withInverse) {
        inverse_ = engine::KeptPlan(engine::TransformKind::kRealBackward, length, false);
    }
}

}  // namespace swept

double SweptSineResponse::KeptResponse::operator[](std::int64_t k) const {
    for (const Stretch& stretch : stretches) {
        const std::int64_t into = ((k - stretch.start) % length + length) % length;
        if (into < static_cast<std::int64_t>(stretch.values.size())) {
            return stretch.values[static_cast<std::size_t>(into)];
        }
    }
    throw std::logic_error("the swept sine read its response where it did not keep it");
}

SweptSineResponse::SweptSineResponse(const ExponentialSweep& sweep, const std::int16_t* interleaved,
                                     std::int64_t frames, const double* played)
    : SweptSineResponse(sweep, InUnits(interleaved, frames).data(), frames, played) {}

SweptSineResponse::SweptSineResponse(const ExponentialSweep& sweep, const double* interleaved,
                                     std::int64_t frames, const double* played, SampleFormat captureFormat)
    : settings_(sweep.settings()), sampleRate_(sweep.sampleRate()), levelDbfs_(sweep.levelDbfs()) {
    // Both channels played the same: one inverse serves them.
    bool samePlayed = true;
    for (std::int64_t k = 0; played != nullptr && samePlayed && k < sweep.sweepFrames(); ++k) {
        samePlayed = played[2 * k] == played[2 * k + 1];
    }
    PlayedFill fill;
    if (played != nullptr) {
        fill = [played, &sweep](double* out, std::int32_t channel) {
            for (std::int64_t k = 0; k < sweep.sweepFrames(); ++k) {
                out[k] = played[2 * k + channel] / 32768.0;
            }
        };
    }
    Deconvolve(sweep, CapturedAt{interleaved, nullptr}, frames, fill, samePlayed, captureFormat);
}

SweptSineResponse::SweptSineResponse(const ExponentialSweep& sweep, const float* interleaved,
                                     std::int64_t frames, const PlayedSweep& played,
                                     SampleFormat captureFormat)
    : settings_(sweep.settings()), sampleRate_(sweep.sampleRate()), levelDbfs_(sweep.levelDbfs()) {
    const PlayedFill fill = [&played, &sweep](double* out, std::int32_t) {
        // The floats written into the upper half of the room, then widened from the first on:
        // double k covers floats 2k and 2k + 1, neither above float `frames` + k that it is made
        // from. Copied as bytes, so that each float is read before its place is written.
        const std::int64_t frames = sweep.sweepFrames();
        auto* bytes = reinterpret_cast<unsigned char*>(out);
        float* floats = reinterpret_cast<float*>(out) + frames;
        played(floats, frames);
        for (std::int64_t k = 0; k < frames; ++k) {
            float value = 0.0F;
            std::memcpy(&value, bytes + sizeof(float) * static_cast<std::size_t>(frames + k), sizeof value);
            const double wide = static_cast<double>(value) / 32768.0;
            std::memcpy(bytes + sizeof(double) * static_cast<std::size_t>(k), &wide, sizeof wide);
        }
    };
    Deconvolve(sweep, CapturedAt{nullptr, interleaved}, frames, fill, true, captureFormat);
}

void SweptSineResponse::Deconvolve(const ExponentialSweep& sweep, const CapturedAt& captured,
                                   std::int64_t frames, const PlayedFill& played, bool samePlayed,
                                   SampleFormat captureFormat) {
    const double fs = sampleRate_;
    const std::int64_t sweepFrames = sweep.sweepFrames();
    if (frames < sweepFrames) {
        throw SweptSineError(kNoReturn);
    }
    const std::int64_t n = FastEvenLength(frames);
    const std::int64_t bins = n / 2 + 1;
    // One array of the transform's length, in place: the played sweep's spectrum, then each
    // channel's capture, its spectrum times the inverse, and the impulse response.
    engine::FftwArray work;
    try {
        work = engine::FftwArray(2 * static_cast<std::size_t>(bins), false);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("Too little memory for the swept sine's transforms");
    }
    double* real = work.data();
    auto* spectrum = reinterpret_cast<std::complex<double>*>(real);
    const LongRealTransform transform(n);

    // The sweep's inverse spectrum over the band it plays (zero above its end, where nothing
    // is kept), scaled for the unscaled inverse transform. Regularized a millionth below the
    // sweep's own level there (|X|^2 of an exponential sweep falls as 1/f), which leaves the
    // band exact and its faded edges finite. One a channel when the channels played differently.
    const auto topBin = std::min<std::int64_t>(
        bins - 1, static_cast<std::int64_t>(std::floor(sweep.endHz() * static_cast<double>(n) / fs)));
    std::array<std::vector<std::complex<double>>, 2> inverses;
    const double expected = fs * fs * sweep.amplitude() * sweep.amplitude() * sweep.rateSeconds() / 4.0;
    for (std::int32_t ch = 0; ch < (samePlayed ? 1 : 2); ++ch) {
        // Each channel by what it played, rounding and dither included.
        if (played) {
            played(real, ch);
        } else {
            for (std::int64_t k = 0; k < sweepFrames; ++k) {
                real[k] = sweep.Sample(k);
            }
        }
        std::fill(real + sweepFrames, real + 2 * bins, 0.0);
        transform.Forward(real);
        std::vector<std::complex<double>>& inverse = inverses[static_cast<std::size_t>(ch)];
        inverse.assign(static_cast<std::size_t>(topBin + 1), 0.0);
        for (std::int64_t k = 1; k <= topBin; ++k) {
            const double hz = static_cast<double>(k) * fs / static_cast<double>(n);
            // Below the sweep's start the band edge's high-pass has the inverse fall to zero
            // without a step; above the end frequency the inverse falls to zero smoothly (a
            // raised cosine over the fade-out), so that the band's top edge rings for a moment only.
            const double top = hz <= settings_.toHz
                                   ? 1.0
                                   : 0.5 + 0.5 * std::cos(kPi * std::log(hz / settings_.toHz) /
                                                          std::log(sweep.endHz() / settings_.toHz));
            const std::complex<double> x = spectrum[k];
            inverse[static_cast<std::size_t>(k)] =
                top * BandEdge(hz) * std::conj(x) /
                ((std::norm(x) + 1e-6 * expected / hz) * static_cast<double>(n));
        }
    }

    // The cuts' places, known before the latency: the linear response, its noise and the
    // harmonics' responses all lie within reach of the onset, itself within OnsetReach() of a
    // peak that lies at most `latest` samples in; only those stretches of each response are kept.
    const std::int64_t latest = frames - sweepFrames;
    const double advanceGap2 = sweep.HarmonicAdvanceSeconds(2) * fs;
    linearStart_ = std::llround(std::min(kLinearPreSeconds * fs, 0.4 * advanceGap2));
    const std::int64_t guard = std::llround(kGuardSeconds * fs);
    const std::int64_t regionEnd = n - sweepFrames - guard;
    const std::int64_t responseEnd = std::llround(kResponseSeconds * fs);
    const std::int64_t noiseLength = regionEnd - responseEnd - guard;
    const std::int64_t onsetLatest = latest + OnsetReach() + kOnsetSearch + 1;
    std::vector<std::pair<std::int64_t, std::int64_t>> kept;  // start (may be below 0), length
    kept.emplace_back(-linearStart_, linearStart_ + onsetLatest + std::max(regionEnd, responseEnd) + 1);
    for (std::int32_t harmonic = 2; harmonic <= kSweptHighestHarmonic; ++harmonic) {
        if (harmonic * settings_.fromHz > settings_.toHz) {
            continue;  // no excitation in the range has this harmonic in the range
        }
        const double advance = sweep.HarmonicAdvanceSeconds(harmonic) * fs;
        const double gapAbove = advance - sweep.HarmonicAdvanceSeconds(harmonic - 1) * fs;
        const double gapBelow = sweep.HarmonicAdvanceSeconds(harmonic + 1) * fs - advance;
        CutPlan& plan = cutPlans_[static_cast<std::size_t>(harmonic - 2)];
        plan.pre = std::llround(std::min(kPreRingSeconds * fs, 0.1 * gapBelow));
        plan.length = plan.pre + std::llround(std::min<double>(responseEnd, 0.5 * gapAbove));
        plan.advance = std::llround(advance);
        plan.planned = plan.length <= noiseLength;
        if (plan.planned) {
            kept.emplace_back(-plan.advance - plan.pre, onsetLatest + plan.length + 1);
        }
    }
    std::int64_t keptLength = 0;
    for (const auto& stretch : kept) {
        keptLength += stretch.second;
    }
    if (keptLength >= n / 2) {
        kept.assign(1, {0, n});  // a short capture: all of it
    }

    std::array<KeptResponse, 2> responses;
    for (std::int32_t ch = 0; ch < 2; ++ch) {
        if (captured.wide != nullptr) {
            for (std::int64_t k = 0; k < frames; ++k) {
                real[k] = captured.wide[2 * k + ch] / 32768.0;
            }
        } else {
            for (std::int64_t k = 0; k < frames; ++k) {
                real[k] = static_cast<double>(captured.narrow[2 * k + ch]) / 32768.0;
            }
        }
        std::fill(real + frames, real + 2 * bins, 0.0);
        transform.Forward(real);
        const std::vector<std::complex<double>>& inverse =
            inverses[samePlayed ? 0 : static_cast<std::size_t>(ch)];
        for (std::int64_t k = 0; k <= topBin; ++k) {
            spectrum[k] *= inverse[static_cast<std::size_t>(k)];
        }
        std::fill(spectrum + topBin + 1, spectrum + bins, std::complex<double>{});
        if (ch == 1) {
            inverses = {};
        }
        transform.Backward(real);
        KeptResponse& response = responses[static_cast<std::size_t>(ch)];
        response.length = n;
        for (const auto& [start, length] : kept) {
            KeptResponse::Stretch& stretch = response.stretches.emplace_back();
            stretch.start = ((start % n) + n) % n;
            stretch.values.resize(static_cast<std::size_t>(std::min(length, n)));
            for (std::size_t k = 0; k < stretch.values.size(); ++k) {
                stretch.values[k] = real[(stretch.start + static_cast<std::int64_t>(k)) % n];
            }
        }
    }
    work = {};
    ReadResponses(sweep, captured, frames, responses, captureFormat);
}

void SweptSineResponse::ReadResponses(const ExponentialSweep& sweep, const CapturedAt& captured,
                                      std::int64_t frames, const std::array<KeptResponse, 2>& responses,
                                      SampleFormat captureFormat) {
    const double fs = sampleRate_;
    const std::int64_t n = responses[0].length;
    const std::int64_t sweepFrames = sweep.sweepFrames();
    const double expected = fs * fs * sweep.amplitude() * sweep.amplitude() * sweep.rateSeconds() / 4.0;
    // The latency: the onset of the strongest linear response (one path delay for both
    // channels), searched where the whole sweep can still have come back.
    const std::int64_t latest = frames - sweepFrames;
    std::int32_t loudest = 0;
    double peak = 0.0;
    std::int64_t peakAt = 0;
    for (std::int32_t ch = 0; ch < 2; ++ch) {
        for (std::int64_t k = 0; k <= latest; ++k) {
            const double v = std::abs(responses[static_cast<std::size_t>(ch)][k]);
            if (v > peak) {
                peak = v;
                peakAt = k;
                loudest = ch;
            }
        }
    }
    latency_ = std::max<std::int64_t>(
        0, peakAt + OnsetFromPeak(responses[static_cast<std::size_t>(loudest)], peakAt));

    // The cuts, relative to the onset: the linear response after it, harmonic n at L ln n
    // before it, and between the linear response's end and the earliest harmonic (all of
    // them lie within the sweep's length before the onset) nothing but noise.
    const std::int64_t guard = std::llround(kGuardSeconds * fs);
    // The noise region ends where the earliest harmonic's response comes round again. The
    // linear response is read until the band edge has rung out (its ringing whole; after it
    // only noise, which would blur the gain and phase), within that region.
    const std::int64_t regionEnd = n - sweepFrames - guard;
    const std::int64_t linearEnd =
        std::min<std::int64_t>(regionEnd, std::llround(sweep.QuietSeconds(captureFormat) * fs));
    const std::int64_t responseEnd = std::llround(kResponseSeconds * fs);
    const std::int64_t noiseStart = latency_ + responseEnd + guard;
    const std::int64_t noiseLength = regionEnd - responseEnd - guard;

    // One padded transform for each harmonic's cut.
    std::array<std::unique_ptr<RealTransform>, kSweptHighestHarmonic - 1> padded;
    for (std::size_t i = 0; i < padded.size(); ++i) {
        if (cutPlans_[i].planned) {
            harmonicPre_[i] = cutPlans_[i].pre;
            padded[i] = std::make_unique<RealTransform>(FastLength(4 * cutPlans_[i].length), false);
        }
    }

    for (std::int32_t ch = 0; ch < 2; ++ch) {
        const KeptResponse& h = responses[static_cast<std::size_t>(ch)];
        Channel& channel = channels_[ch];
        double noise = 0.0;
        for (std::int64_t k = 0; k < noiseLength; ++k) {
            noise += Circular(h, noiseStart + k) * Circular(h, noiseStart + k);
        }
        const double noiseRms = noiseLength > 0 ? std::sqrt(noise / noiseLength) : 0.0;
        double channelPeak = 0.0;
        // From the onset to a little past the strongest channel's peak.
        for (std::int64_t k = latency_; k <= std::min(std::max(latency_, peakAt) + kOnsetSearch, n - 1);
             ++k) {
            channelPeak = std::max(channelPeak, std::abs(h[k]));
        }
        channel.returned =
            noiseLength > 0 && channelPeak > kReturnAboveNoise * noiseRms && channelPeak > 1e-6;
        if (!channel.returned) {
            continue;
        }
        channel.linear.resize(static_cast<std::size_t>(linearStart_ + linearEnd));
        for (std::int64_t k = 0; k < linearStart_ + linearEnd; ++k) {
            channel.linear[static_cast<std::size_t>(k)] =
                Circular(h, latency_ - linearStart_ + k) * Taper(k, linearStart_ + linearEnd);
        }
        for (std::size_t i = 0; i < padded.size(); ++i) {
            HarmonicCut& cut = channel.harmonics[i];
            if (!padded[i]) {
                continue;
            }
            RealTransform& transform = *padded[i];
            const std::int64_t length = cutPlans_[i].length;
            const std::int64_t start = latency_ - cutPlans_[i].advance - cutPlans_[i].pre;
            cut.padded = static_cast<std::int32_t>(transform.length());
            cut.power.assign(static_cast<std::size_t>(transform.bins()), 0.0);
            cut.noisePower.assign(static_cast<std::size_t>(transform.bins()), 0.0);
            AddCutPower(h, start, length, transform, cut.power);
            std::vector<double>& impulse = channel.harmonicImpulses[i];
            impulse.resize(static_cast<std::size_t>(length));
            for (std::int64_t k = 0; k < length; ++k) {
                impulse[static_cast<std::size_t>(k)] = Circular(h, start + k) * Taper(k, length);
            }
            // The noise cuts start where the band edge's high-pass has rung out (the run's tail
            // holds them all after it).
            const std::int64_t quiet =
                noiseStart + noiseLength -
                std::max<std::int64_t>(noiseStart,
                                       latency_ + std::llround(sweep.QuietSeconds(captureFormat) * fs));
            const std::int64_t cuts = std::clamp<std::int64_t>(quiet / length, 1, kNoiseCuts);
            // From the region's end backwards: farthest from the linear response's decay.
            for (std::int64_t c = 1; c <= cuts; ++c) {
                AddCutPower(h, noiseStart + noiseLength - c * length, length, transform, cut.noisePower);
            }
            for (double& p : cut.noisePower) {
                p /= static_cast<double>(cuts);
            }
            // The least noise there is: the capture's own rounding, white at 1/12 of a step of
            // its format squared while the sweep plays. Deconvolved by a sweep whose |X|^2 is
            // `expected` / f, it reaches a cut with the power below (f times this).
            double taperEnergy = 0.0;
            for (std::int64_t k = 0; k < length; ++k) {
                taperEnergy += Taper(k, length) * Taper(k, length);
            }
            const double step = SampleStep(captureFormat) / 32768.0;
            cut.roundingPerHz = taperEnergy * step * step / (12.0 * expected);
            cut.measured = true;
        }
        const std::int64_t tailStart = latency_ + sweepFrames + responseEnd;
        channel.tailNoiseDbfs = frames - tailStart >= std::llround(0.05 * fs)
                                    ? BandNoiseDbfs(captured, ch, tailStart, frames - tailStart, sampleRate_)
                                    : kNaN;
    }
    if (!channels_[0].returned && !channels_[1].returned) {
        throw SweptSineError(kNoReturn);
    }
}

}  // namespace qm::measure
