#include "measure/SweptSine.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <utility>

namespace qm::measure {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Before the onset of each harmonic's cut: room for a filter's pre-ring.
constexpr double kPreRingSeconds = 0.002;
// The linear response is read from up to this long before its onset (the band's edges ring
// on both sides of it) to the earliest harmonic's response.
constexpr double kLinearPreSeconds = 0.1;
// After this, the linear response has died away: the noise is measured beyond it.
constexpr double kResponseSeconds = 0.2;
// The last part of every cut falls to zero as half a Hann window.
constexpr double kTaperShare = 0.2;
// Past each end of the noise region, away from the responses.
constexpr double kGuardSeconds = 0.002;
constexpr std::int32_t kNoiseCuts = 4;
// The noise cuts start this long after the onset at the earliest: the band edge's high-pass
// (its least damped section's decay is about 67 ms) still rings before then, far above a
// 24-bit capture's noise at the lowest frequencies.
constexpr double kQuietSeconds = 0.5;
// A channel holds the sweep when its linear response's peak stands this far above the noise
// of the deconvolution.
constexpr double kReturnAboveNoise = 100.0;  // 40 dB
// A channel's response is sought this many samples on from the onset.
constexpr std::int32_t kOnsetSearch = 16;
// The onset is the best of the whole samples this near the delay that the phase's turn gives.
constexpr std::int32_t kOnsetNear = 4;
// Beyond the band, the magnitude that the onset search continues falls at most this far
// (nepers, 200 dB) below its value at the band's end.
constexpr double kContinuedDepth = 23.0;

const char* const kNoReturn =
    "The sweep did not come back at the input: check the connection and the input's level";

std::string WholeHz(double hz) {
    return std::to_string(static_cast<long long>(std::floor(hz))) + " Hz";
}

// The smallest length of at least n whose only factors are 2, 3, 5 and 7: fast in FFTW.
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

struct FftwFree {
    void operator()(void* p) const { fftw_free(p); }
};
struct PlanFree {
    void operator()(fftw_plan_s* plan) const { fftw_destroy_plan(plan); }
};

// A real transform of one length, planned without measuring (a plan made once per run); the
// inverse only when asked for.
class RealTransform {
  public:
    explicit RealTransform(std::int64_t length, bool withInverse = true)
        : length_(length),
          time_(static_cast<double*>(fftw_malloc(sizeof(double) * static_cast<std::size_t>(length)))),
          frequency_(static_cast<fftw_complex*>(
              fftw_malloc(sizeof(fftw_complex) * static_cast<std::size_t>(length / 2 + 1)))) {
        if (!time_ || !frequency_) {
            throw std::runtime_error("Too little memory for the swept sine's transforms");
        }
        const int n = static_cast<int>(length);
        forward_.reset(fftw_plan_dft_r2c_1d(n, time_.get(), frequency_.get(), FFTW_ESTIMATE));
        if (withInverse) {
            inverse_.reset(fftw_plan_dft_c2r_1d(n, frequency_.get(), time_.get(), FFTW_ESTIMATE));
        }
        if (!forward_ || (withInverse && !inverse_)) {
            throw std::runtime_error("FFTW cannot plan the swept sine's transforms");
        }
    }

    std::int64_t length() const { return length_; }
    std::int64_t bins() const { return length_ / 2 + 1; }
    double* time() { return time_.get(); }
    std::complex<double>* frequency() { return reinterpret_cast<std::complex<double>*>(frequency_.get()); }
    void Forward() { fftw_execute(forward_.get()); }
    // Unscaled; overwrites the spectrum.
    void Inverse() { fftw_execute(inverse_.get()); }

  private:
    std::int64_t length_;
    std::unique_ptr<double, FftwFree> time_;
    std::unique_ptr<fftw_complex, FftwFree> frequency_;
    std::unique_ptr<fftw_plan_s, PlanFree> forward_;
    std::unique_ptr<fftw_plan_s, PlanFree> inverse_;
};

// The long transforms, of the whole capture, in single precision: their rounding (a few parts
// in 10^7 of the signal's whole energy, spread over millions of samples) stays far below the
// noise that a cut of a response reads, and they take half the memory and time of double ones.
// The forward and backward plan of the last length measured are kept, by FFTW's estimate, so
// that another measurement with the same settings plans nothing; a new length's replace them
// (what is kept stays one pair: their tables hold about 60 MiB at 60 s and 192000 Hz), the
// pair going once no measurement uses it. Each is executed on the array at hand (FFTW's
// new-array execution: fftwf_malloc's alignment, in place).
using LongComplex = std::complex<float>;

struct LongPlans {
    std::int64_t length = 0;
    fftwf_plan forward = nullptr;
    fftwf_plan backward = nullptr;
    LongPlans() = default;
    LongPlans(const LongPlans&) = delete;
    LongPlans& operator=(const LongPlans&) = delete;
    ~LongPlans() {
        for (fftwf_plan plan : {forward, backward}) {
            if (plan != nullptr) {
                fftwf_destroy_plan(plan);
            }
        }
    }
};

std::shared_ptr<const LongPlans> KeptPlans(std::int64_t length, LongComplex* buffer) {
    static std::mutex mutex;
    static std::shared_ptr<const LongPlans> kept;
    const std::lock_guard lock(mutex);
    if (kept && kept->length == length) {
        return kept;
    }
    auto plans = std::make_shared<LongPlans>();
    plans->length = length;
    const int n = static_cast<int>(length);
    auto* complex = reinterpret_cast<fftwf_complex*>(buffer);
    // The estimate neither reads nor writes the array.
    plans->forward = fftwf_plan_dft_1d(n, complex, complex, FFTW_FORWARD, FFTW_ESTIMATE);
    plans->backward = fftwf_plan_dft_1d(n, complex, complex, FFTW_BACKWARD, FFTW_ESTIMATE);
    if (plans->forward == nullptr || plans->backward == nullptr) {
        throw std::runtime_error("FFTW cannot plan the swept sine's transforms");
    }
    kept = plans;
    return plans;
}

struct FftwfFree {
    void operator()(void* p) const { fftwf_free(p); }
};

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

// 1 at the start, falling to 0 over the last kTaperShare of `length` samples.
double Taper(std::int64_t k, std::int64_t length) {
    const double fall = std::max(1.0, kTaperShare * static_cast<double>(length));
    const double into = static_cast<double>(k) - (static_cast<double>(length) - fall);
    return into <= 0.0 ? 1.0 : 0.5 * (1.0 + std::cos(kPi * into / fall));
}

// Sample `k` of a circular response of `length` samples, k any whole number.
template <class Response>
double Circular(const Response& h, std::int64_t k) {
    const std::int64_t length = h.length;
    return h[((k % length) + length) % length];
}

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

std::int64_t ExponentialSweep::tailFrames() const {
    return static_cast<std::int64_t>(std::ceil(kSweptTailSeconds * sampleRate_));
}

double ExponentialSweep::HarmonicAdvanceSeconds(std::int32_t harmonic) const {
    return rateSeconds_ * std::log(static_cast<double>(harmonic));
}

// ---- the deconvolution -----------------------------------------------------------------

namespace {

std::vector<double> InUnits(const std::int16_t* interleaved, std::int64_t frames) {
    return std::vector<double>(interleaved, interleaved + 2 * std::max<std::int64_t>(frames, 0));
}

}  // namespace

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
        fill = [played, &sweep](float* out, std::int32_t channel) {
            for (std::int64_t k = 0; k < sweep.sweepFrames(); ++k) {
                out[k] = static_cast<float>(played[2 * k + channel] / 32768.0);
            }
        };
    }
    Deconvolve(
        sweep, [interleaved](std::int64_t k, std::int32_t channel) { return interleaved[2 * k + channel]; },
        frames, fill, samePlayed, captureFormat);
}

SweptSineResponse::SweptSineResponse(const ExponentialSweep& sweep, const float* interleaved,
                                     std::int64_t frames, const PlayedSweep& played,
                                     SampleFormat captureFormat)
    : settings_(sweep.settings()), sampleRate_(sweep.sampleRate()), levelDbfs_(sweep.levelDbfs()) {
    const PlayedFill fill = [&played, &sweep](float* out, std::int32_t) {
        played(out, sweep.sweepFrames());
        for (std::int64_t k = 0; k < sweep.sweepFrames(); ++k) {
            out[k] /= 32768.0F;
        }
    };
    Deconvolve(
        sweep,
        [interleaved](std::int64_t k, std::int32_t channel) {
            return static_cast<double>(interleaved[2 * k + channel]);
        },
        frames, fill, true, captureFormat);
}

void SweptSineResponse::Deconvolve(const ExponentialSweep& sweep, const CapturedAt& captured,
                                   std::int64_t frames, const PlayedFill& played, bool samePlayed,
                                   SampleFormat captureFormat) {
    const double fs = sampleRate_;
    const std::int64_t sweepFrames = sweep.sweepFrames();
    if (frames < sweepFrames) {
        throw SweptSineError(kNoReturn);
    }
    const std::int64_t n = FastLength(frames);
    const std::int64_t bins = n / 2 + 1;
    // One complex array of the transform's length: first the played sweep's transform, then
    // both channels' capture, left real and right
    // imaginary, through one complex transform and back: the two impulse responses.
    const std::unique_ptr<LongComplex, FftwfFree> buffer(
        static_cast<LongComplex*>(fftwf_malloc(sizeof(LongComplex) * static_cast<std::size_t>(n))));
    if (!buffer) {
        throw std::runtime_error("Too little memory for the swept sine's transforms");
    }
    LongComplex* z = buffer.get();
    auto* real = reinterpret_cast<float*>(z);
    const std::shared_ptr<const LongPlans> longPlans = KeptPlans(n, z);

    // The sweep's inverse spectrum over the band it plays, scaled for the unscaled inverse
    // transform. Regularized a millionth below the sweep's own level there (|X|^2 of an
    // exponential sweep falls as 1/f), which leaves the band exact and its faded edges finite.
    // One a channel when the channels played differently.
    std::array<std::vector<LongComplex>, 2> inverses;
    const double expected = fs * fs * sweep.amplitude() * sweep.amplitude() * sweep.rateSeconds() / 4.0;
    for (std::int32_t ch = 0; ch < (samePlayed ? 1 : 2); ++ch) {
        // Each channel by what it played, rounding and dither included: written into the
        // array's upper half, then spread out as the real parts (each value read before its
        // place is written), and transformed by the same complex transform as the capture, so
        // that one plan and its tables serve both.
        float* upper = real + n;
        if (played) {
            played(upper, ch);
        } else {
            for (std::int64_t k = 0; k < sweepFrames; ++k) {
                upper[k] = static_cast<float>(sweep.Sample(k));
            }
        }
        for (std::int64_t k = 0; k < sweepFrames; ++k) {
            z[k] = LongComplex(upper[k], 0.0F);
        }
        std::fill(z + sweepFrames, z + n, LongComplex{});
        fftwf_execute_dft(longPlans->forward, reinterpret_cast<fftwf_complex*>(z),
                          reinterpret_cast<fftwf_complex*>(z));
        std::vector<LongComplex>& inverse = inverses[static_cast<std::size_t>(ch)];
        inverse.assign(static_cast<std::size_t>(bins), LongComplex{});
        for (std::int64_t k = 1; k < bins; ++k) {
            const double hz = static_cast<double>(k) * fs / static_cast<double>(n);
            // Below the sweep's start the band edge's high-pass has the inverse fall to zero
            // without a step; above its end the inverse is zero.
            if (hz > sweep.endHz()) {
                break;
            }
            // Above the end frequency the inverse falls to zero smoothly (a raised cosine over
            // the fade-out), so that the band's top edge rings for a moment only.
            const double top = hz <= settings_.toHz
                                   ? 1.0
                                   : 0.5 + 0.5 * std::cos(kPi * std::log(hz / settings_.toHz) /
                                                          std::log(sweep.endHz() / settings_.toHz));
            const std::complex<double> x = z[k];
            inverse[static_cast<std::size_t>(k)] =
                LongComplex(top * BandEdge(hz) * std::conj(x) /
                            ((std::norm(x) + 1e-6 * expected / hz) * static_cast<double>(n)));
        }
    }
    const std::vector<LongComplex>& leftInverse = inverses[0];
    const std::vector<LongComplex>& rightInverse = inverses[samePlayed ? 0 : 1];

    for (std::int64_t k = 0; k < frames; ++k) {
        z[k] = LongComplex(static_cast<float>(captured(k, 0) / 32768.0),
                           static_cast<float>(captured(k, 1) / 32768.0));
    }
    std::fill(z + frames, z + n, LongComplex{});
    fftwf_execute_dft(longPlans->forward, reinterpret_cast<fftwf_complex*>(z),
                      reinterpret_cast<fftwf_complex*>(z));
    // Bins k and n - k hold both channels' spectra: L(k) = (Z(k) + Z*(n - k)) / 2 and
    // R(k) = (Z(k) - Z*(n - k)) / 2j, each of a real signal (L(n - k) = L*(k)). Each is
    // multiplied by its inverse and the two put back as L H + j R G, whose inverse transform is
    // the left response in the real part and the right one in the imaginary part.
    const auto inverseAt = [&](const std::vector<LongComplex>& inverse, std::int64_t k) {
        const LongComplex h = k < bins ? inverse[static_cast<std::size_t>(k)]
                                       : std::conj(inverse[static_cast<std::size_t>(n - k)]);
        return std::complex<double>(h);
    };
    constexpr std::complex<double> kJ{0.0, 1.0};
    for (std::int64_t k = 0; k <= n - k; ++k) {
        const std::int64_t m = (n - k) % n;
        const std::complex<double> a(z[k]);
        const std::complex<double> b(z[m]);
        const std::complex<double> left = 0.5 * (a + std::conj(b));
        const std::complex<double> right = -0.5 * kJ * (a - std::conj(b));
        const std::complex<double> leftOut = left * inverseAt(leftInverse, k);
        const std::complex<double> rightOut = right * inverseAt(rightInverse, k);
        z[k] = LongComplex(leftOut + kJ * rightOut);
        if (m != k) {
            z[m] = LongComplex(std::conj(leftOut) + kJ * std::conj(rightOut));
        }
    }
    fftwf_execute_dft(longPlans->backward, reinterpret_cast<fftwf_complex*>(z),
                      reinterpret_cast<fftwf_complex*>(z));
    inverses = {};
    const std::array<ResponseView, 2> responses = {ResponseView{real, n, 0}, ResponseView{real, n, 1}};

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
    const double advanceGap2 = sweep.HarmonicAdvanceSeconds(2) * fs;
    linearStart_ = std::llround(std::min(kLinearPreSeconds * fs, 0.4 * advanceGap2));
    latency_ = std::max<std::int64_t>(
        0, peakAt + OnsetFromPeak(responses[static_cast<std::size_t>(loudest)], peakAt));

    // The cuts, relative to the onset: the linear response after it, harmonic n at L ln n
    // before it, and between the linear response's end and the earliest harmonic (all of
    // them lie within the sweep's length before the onset) nothing but noise.
    const std::int64_t guard = std::llround(kGuardSeconds * fs);
    const std::int64_t linearEnd = n - sweepFrames - guard;
    const std::int64_t responseEnd = std::llround(kResponseSeconds * fs);
    const std::int64_t noiseStart = latency_ + responseEnd + guard;
    const std::int64_t noiseLength = linearEnd - responseEnd - guard;

    // Each harmonic's cut: where it starts before the onset and how long it is, the same in
    // both channels, and one padded transform for it.
    struct CutPlan {
        std::int64_t start = 0;
        std::int64_t length = 0;
        std::unique_ptr<RealTransform> padded;
    };
    std::array<CutPlan, kSweptHighestHarmonic - 1> plans;
    for (std::int32_t harmonic = 2; harmonic <= kSweptHighestHarmonic; ++harmonic) {
        if (harmonic * settings_.fromHz > settings_.toHz) {
            continue;  // no excitation in the range has this harmonic in the range
        }
        const double advance = sweep.HarmonicAdvanceSeconds(harmonic) * fs;
        const double gapAbove = advance - sweep.HarmonicAdvanceSeconds(harmonic - 1) * fs;
        const double gapBelow = sweep.HarmonicAdvanceSeconds(harmonic + 1) * fs - advance;
        const std::int64_t pre = std::llround(std::min(kPreRingSeconds * fs, 0.1 * gapBelow));
        const std::int64_t length = pre + std::llround(std::min<double>(responseEnd, 0.5 * gapAbove));
        if (length > noiseLength) {
            continue;
        }
        CutPlan& plan = plans[static_cast<std::size_t>(harmonic - 2)];
        plan.start = latency_ - std::llround(advance) - pre;
        plan.length = length;
        harmonicPre_[static_cast<std::size_t>(harmonic - 2)] = pre;
        plan.padded = std::make_unique<RealTransform>(FastLength(4 * length), false);
    }

    for (std::int32_t ch = 0; ch < 2; ++ch) {
        const ResponseView& h = responses[static_cast<std::size_t>(ch)];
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
        for (std::size_t i = 0; i < plans.size(); ++i) {
            HarmonicCut& cut = channel.harmonics[i];
            if (!plans[i].padded) {
                continue;
            }
            RealTransform& padded = *plans[i].padded;
            const std::int64_t length = plans[i].length;
            cut.padded = static_cast<std::int32_t>(padded.length());
            cut.power.assign(static_cast<std::size_t>(padded.bins()), 0.0);
            cut.noisePower.assign(static_cast<std::size_t>(padded.bins()), 0.0);
            AddCutPower(h, plans[i].start, length, padded, cut.power);
            std::vector<double>& impulse = channel.harmonicImpulses[i];
            impulse.resize(static_cast<std::size_t>(length));
            for (std::int64_t k = 0; k < length; ++k) {
                impulse[static_cast<std::size_t>(k)] = Circular(h, plans[i].start + k) * Taper(k, length);
            }
            const std::int64_t quiet =
                noiseStart + noiseLength -
                std::max<std::int64_t>(noiseStart, latency_ + std::llround(kQuietSeconds * fs));
            const std::int64_t cuts = std::clamp<std::int64_t>(quiet / length, 1, kNoiseCuts);
            // From the region's end backwards: farthest from the linear response's decay.
            for (std::int64_t i = 1; i <= cuts; ++i) {
                AddCutPower(h, noiseStart + noiseLength - i * length, length, padded, cut.noisePower);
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

namespace {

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
std::int64_t SweptSineResponse::OnsetFromPeak(const ResponseView& h, std::int64_t peakAt) const {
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
