#include "engine/PathCheck.h"

#include <fftw3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace qm::engine {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kTaps = 8;                      // fitted taps either side of the delay
constexpr int kTapCount = 2 * kTaps + 1;      // per played channel
constexpr int kUnknowns = 2 * kTapCount + 1;  // both played channels and the DC
constexpr double kFoundCorrelation = 0.3;     // normalised correlation that counts as found
constexpr double kCarries = 0.1;              // -20 dB re the strongest pair: the pair carries
constexpr double kSpreadLimit = 1e-4;         // -40 dB of taps beside the main one: not in step
constexpr double kDriftLimitPpm = 2.0;

// ---- delay by FFT correlation ------------------------------------------------------------

struct FftBuffers {
    explicit FftBuffers(std::size_t n)
        : size(n), real(fftw_alloc_real(n)), spectrum(fftw_alloc_complex(n / 2 + 1)) {
        if (real == nullptr || spectrum == nullptr) {
            Free();
            throw std::runtime_error("the sound-path check cannot allocate its transform");
        }
        forward = fftw_plan_dft_r2c_1d(static_cast<int>(n), real, spectrum, FFTW_ESTIMATE);
        inverse = fftw_plan_dft_c2r_1d(static_cast<int>(n), spectrum, real, FFTW_ESTIMATE);
        if (forward == nullptr || inverse == nullptr) {
            Free();
            throw std::runtime_error("the sound-path check cannot plan its transform");
        }
    }
    ~FftBuffers() { Free(); }
    FftBuffers(const FftBuffers&) = delete;
    FftBuffers& operator=(const FftBuffers&) = delete;
    void Free() {
        if (forward != nullptr)
            fftw_destroy_plan(forward);
        if (inverse != nullptr)
            fftw_destroy_plan(inverse);
        fftw_free(real);
        fftw_free(spectrum);
        forward = inverse = nullptr;
        real = nullptr;
        spectrum = nullptr;
    }
    std::size_t size;
    double* real;
    fftw_complex* spectrum;
    fftw_plan forward = nullptr;
    fftw_plan inverse = nullptr;
};

using Spectrum = std::vector<std::complex<double>>;

template <typename Sample>
Spectrum Transform(FftBuffers& fft, std::int64_t count, Sample sample) {
    std::fill(fft.real, fft.real + fft.size, 0.0);
    for (std::int64_t n = 0; n < count; ++n) {
        fft.real[n] = sample(n);
    }
    fftw_execute(fft.forward);
    Spectrum out(fft.size / 2 + 1);
    for (std::size_t k = 0; k < out.size(); ++k) {
        out[k] = {fft.spectrum[k][0], fft.spectrum[k][1]};
    }
    return out;
}

struct DelaySearch {
    std::int64_t lag = 0;
    double correlation = 0.0;  // the best pair's normalised correlation at the lag
};

// The lag (0 to frames - noise) at which the captured channels match the played noise best.
DelaySearch FindDelay(const PathSequence& sequence, const std::int16_t* captured, std::int64_t frames) {
    const std::int64_t noise = sequence.noiseFrames();
    DelaySearch best;
    if (frames < noise) {
        return best;
    }
    std::size_t n = 1;
    while (n < static_cast<std::size_t>(frames + noise)) {
        n *= 2;
    }
    FftBuffers fft(n);
    std::array<Spectrum, 2> played;
    std::array<Spectrum, 2> heard;
    std::array<double, 2> playedEnergy{};
    for (int p = 0; p < 2; ++p) {
        played[p] = Transform(fft, noise, [&](std::int64_t i) { return double(sequence.Sample(i, p)); });
        for (std::int64_t i = 0; i < noise; ++i) {
            playedEnergy[p] += double(sequence.Sample(i, p)) * sequence.Sample(i, p);
        }
        heard[p] = Transform(fft, frames, [&](std::int64_t i) { return double(captured[2 * i + p]); });
    }
    const std::int64_t lags = frames - noise + 1;
    std::vector<double> score(static_cast<std::size_t>(lags), 0.0);
    std::array<std::vector<double>, 4> pairs;
    for (int c = 0; c < 2; ++c) {
        for (int p = 0; p < 2; ++p) {
            for (std::size_t k = 0; k < played[p].size(); ++k) {
                const std::complex<double> product = heard[c][k] * std::conj(played[p][k]);
                fft.spectrum[k][0] = product.real();
                fft.spectrum[k][1] = product.imag();
            }
            fftw_execute(fft.inverse);
            auto& pair = pairs[static_cast<std::size_t>(2 * c + p)];
            pair.assign(fft.real, fft.real + lags);
            for (std::int64_t lag = 0; lag < lags; ++lag) {
                const double r = pair[static_cast<std::size_t>(lag)] / double(n);
                pair[static_cast<std::size_t>(lag)] = r;
                score[static_cast<std::size_t>(lag)] += r * r / playedEnergy[p];
            }
        }
    }
    best.lag = std::max_element(score.begin(), score.end()) - score.begin();
    for (int c = 0; c < 2; ++c) {
        double heardEnergy = 0.0;
        for (std::int64_t i = best.lag; i < best.lag + noise; ++i) {
            heardEnergy += double(captured[2 * i + c]) * captured[2 * i + c];
        }
        for (int p = 0; p < 2; ++p) {
            const double r = pairs[static_cast<std::size_t>(2 * c + p)][static_cast<std::size_t>(best.lag)];
            if (heardEnergy > 0.0) {
                best.correlation =
                    std::max(best.correlation, std::abs(r) / std::sqrt(playedEnergy[p] * heardEnergy));
            }
        }
    }
    return best;
}

// ---- least-squares filter fit ------------------------------------------------------------

struct Fit {
    // taps[c][p][k + kTaps]: captured channel c from played channel p at delay + k.
    std::array<std::array<std::array<double, kTapCount>, 2>, 2> taps{};
    std::array<double, 2> dc{};
    std::array<double, 2> residual{};  // energy the fit leaves
    std::array<double, 2> fitted{};    // energy of the fitted signal without its DC
};

// Solves a x = b in place (Gaussian elimination with partial pivoting); false when singular.
bool Solve(std::vector<double>& a, std::vector<double>& b, int n) {
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        for (int row = col + 1; row < n; ++row) {
            if (std::abs(a[row * n + col]) > std::abs(a[pivot * n + col])) {
                pivot = row;
            }
        }
        if (a[pivot * n + col] == 0.0) {
            return false;
        }
        if (pivot != col) {
            for (int k = 0; k < n; ++k) {
                std::swap(a[col * n + k], a[pivot * n + k]);
            }
            std::swap(b[col], b[pivot]);
        }
        for (int row = col + 1; row < n; ++row) {
            const double f = a[row * n + col] / a[col * n + col];
            for (int k = col; k < n; ++k) {
                a[row * n + k] -= f * a[col * n + k];
            }
            b[row] -= f * b[col];
        }
    }
    for (int row = n - 1; row >= 0; --row) {
        double sum = b[row];
        for (int k = row + 1; k < n; ++k) {
            sum -= a[row * n + k] * b[k];
        }
        b[row] = sum / a[row * n + row];
    }
    return true;
}

// Fits captured frames delay + first .. delay + last - 1 against the played sequence.
Fit FitFilter(const PathSequence& sequence, const std::int16_t* captured, std::int64_t delay,
              std::int64_t first, std::int64_t last) {
    std::vector<double> a(kUnknowns * kUnknowns, 0.0);
    std::array<std::vector<double>, 2> b{std::vector<double>(kUnknowns, 0.0),
                                         std::vector<double>(kUnknowns, 0.0)};
    std::array<double, kUnknowns> r{};
    const auto regressors = [&](std::int64_t n) {
        for (int p = 0; p < 2; ++p) {
            for (int k = -kTaps; k <= kTaps; ++k) {
                r[static_cast<std::size_t>(p * kTapCount + k + kTaps)] = sequence.Sample(n - k, p);
            }
        }
        r[kUnknowns - 1] = 1.0;
    };
    for (std::int64_t n = first; n < last; ++n) {
        regressors(n);
        for (int i = 0; i < kUnknowns; ++i) {
            const double ri = r[static_cast<std::size_t>(i)];
            for (int j = i; j < kUnknowns; ++j) {
                a[i * kUnknowns + j] += ri * r[static_cast<std::size_t>(j)];
            }
            for (int c = 0; c < 2; ++c) {
                b[c][static_cast<std::size_t>(i)] += ri * captured[2 * (delay + n) + c];
            }
        }
    }
    for (int i = 0; i < kUnknowns; ++i) {
        for (int j = 0; j < i; ++j) {
            a[i * kUnknowns + j] = a[j * kUnknowns + i];
        }
    }
    Fit fit;
    for (int c = 0; c < 2; ++c) {
        std::vector<double> matrix = a;
        if (!Solve(matrix, b[c], kUnknowns)) {
            continue;
        }
        for (int p = 0; p < 2; ++p) {
            for (int k = 0; k < kTapCount; ++k) {
                fit.taps[c][p][static_cast<std::size_t>(k)] =
                    b[c][static_cast<std::size_t>(p * kTapCount + k)];
            }
        }
        fit.dc[c] = b[c][kUnknowns - 1];
    }
    for (std::int64_t n = first; n < last; ++n) {
        regressors(n);
        for (int c = 0; c < 2; ++c) {
            double model = 0.0;
            for (int i = 0; i < kUnknowns - 1; ++i) {
                model += r[static_cast<std::size_t>(i)] * b[c][static_cast<std::size_t>(i)];
            }
            const double e = captured[2 * (delay + n) + c] - model - fit.dc[c];
            fit.residual[c] += e * e;
            fit.fitted[c] += model * model;
        }
    }
    return fit;
}

using Taps = std::array<double, kTapCount>;

int LargestTap(const Taps& taps) {
    return static_cast<int>(std::max_element(taps.begin(), taps.end(),
                                             [](double x, double y) { return std::abs(x) < std::abs(y); }) -
                            taps.begin());
}

// The filter's delay in frames re the fitted delay, from its phase at `hz` (a pure delay d
// turns the phase by -w d), taken near the largest tap so that it needs no unwrapping.
double PhaseDelay(const Taps& taps, double hz, std::int32_t rate) {
    const int largest = LargestTap(taps) - kTaps;
    const double w = 2.0 * std::numbers::pi * hz / rate;
    std::complex<double> sum;
    for (int k = 0; k < kTapCount; ++k) {
        sum += taps[static_cast<std::size_t>(k)] * std::polar(1.0, -w * (k - kTaps - largest));
    }
    if (taps[static_cast<std::size_t>(largest + kTaps)] < 0.0) {
        sum = -sum;  // an inverted channel
    }
    return largest - std::arg(sum) / w;
}

// The filter's gain at `hz`.
double Response(const Taps& taps, double hz, std::int32_t rate) {
    std::complex<double> sum;
    const double w = 2.0 * std::numbers::pi * hz / rate;
    for (int k = 0; k < kTapCount; ++k) {
        sum += taps[static_cast<std::size_t>(k)] * std::polar(1.0, -w * (k - kTaps));
    }
    return std::abs(sum);
}

// Energy of the taps beside the largest, re the largest.
double Spread(const Taps& taps) {
    const int largest = LargestTap(taps);
    const double main = taps[static_cast<std::size_t>(largest)];
    double beside = 0.0;
    for (int k = 0; k < kTapCount; ++k) {
        if (k != largest) {
            beside += taps[static_cast<std::size_t>(k)] * taps[static_cast<std::size_t>(k)];
        }
    }
    return main == 0.0 ? 0.0 : beside / (main * main);
}

// ---- sine levels ------------------------------------------------------------------------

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

// "%.*f" in the C locale: the verdict is part of the findings' JSON, the same in every locale.
std::string FormatFixed(double value, int decimals) {
    char text[400];  // the fixed form of the largest double has 309 digits
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value == 0.0 ? 0.0 : value,
                                         std::chars_format::fixed, decimals);
    return std::string(text, ec == std::errc() ? end : text);
}

// What a sinusoid at `hz` (with a linear change of phase and level, and a constant) leaves of
// channel c over the middle 80 % of the sine section at `start`, re the sinusoid's energy (of
// the played channel c when `captured` is null).
double SineResidual(const PathSequence& sequence, const std::int16_t* captured, std::int64_t delay,
                    std::int64_t start, int c, double hz) {
    constexpr int kTerms = 5;
    const std::int64_t skip = sequence.sineFrames() / 10;
    const std::int64_t length = sequence.sineFrames() - 2 * skip;
    const double w = 2.0 * std::numbers::pi * hz / sequence.sampleRate();
    const auto sample = [&](std::int64_t n) {
        return captured != nullptr ? double(captured[2 * (delay + n) + c]) : double(sequence.Sample(n, c));
    };
    const auto terms = [&](std::int64_t i, std::array<double, kTerms>& r) {
        const double t = (i - length / 2.0) / length;  // -0.5 to 0.5
        const double cs = std::cos(w * (start + skip + i));
        const double sn = std::sin(w * (start + skip + i));
        r = {cs, sn, t * cs, t * sn, 1.0};
    };
    std::vector<double> a(kTerms * kTerms, 0.0);
    std::vector<double> b(kTerms, 0.0);
    std::array<double, kTerms> r{};
    for (std::int64_t i = 0; i < length; ++i) {
        terms(i, r);
        const double y = sample(start + skip + i);
        for (int j = 0; j < kTerms; ++j) {
            for (int k = 0; k < kTerms; ++k) {
                a[j * kTerms + k] += r[static_cast<std::size_t>(j)] * r[static_cast<std::size_t>(k)];
            }
            b[static_cast<std::size_t>(j)] += r[static_cast<std::size_t>(j)] * y;
        }
    }
    if (!Solve(a, b, kTerms)) {
        return 0.0;
    }
    double left = 0.0;
    double tone = 0.0;
    for (std::int64_t i = 0; i < length; ++i) {
        terms(i, r);
        double model = 0.0;
        for (int j = 0; j < kTerms - 1; ++j) {
            model += r[static_cast<std::size_t>(j)] * b[static_cast<std::size_t>(j)];
        }
        const double e = sample(start + skip + i) - model - b[kTerms - 1];
        left += e * e;
        tone += model * model;
    }
    return tone > 0.0 ? left / tone : 0.0;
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
    f.resampled = !f.bitExact && (spread > kSpreadLimit || std::abs(f.driftPpm) > kDriftLimitPpm);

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

std::string PathVerdict(const PathFindings& f, std::int32_t deviceRate) {
    using Status = PathFindings::Status;
    if (f.status == Status::kNoSignal) {
        return "Nothing of the played sequence came back: connect the output to the input (a cable or a "
               "monitor "
               "source) and check the levels.";
    }
    if (f.status == Status::kIncomplete) {
        return "The sequence came back only in part: the capture ended too early.";
    }
    if (f.bitExact) {
        return "The path is bit-exact: readings measure the device alone.";
    }
    if (f.channels == "swapped") {
        return "The left and right channels come back swapped: each channel's readings belong to the other.";
    }
    if (f.channels == "mono") {
        return "Both channels come back as the same mix of left and right: the path is mono, and per-channel "
               "readings do not measure the channels apart.";
    }
    if (f.channels == "one-sided") {
        return "Only one side of the path carries the signal: the other channel's readings measure nothing.";
    }
    if (f.channels == "mixed") {
        return "The path mixes the channels partly into each other: per-channel readings are not the "
               "device's.";
    }
    if (f.polarity[0] < 0 || f.polarity[1] < 0) {
        return "The path inverts the polarity of a channel: levels and distortion still read right, phase "
               "does not.";
    }
    const double floor = std::isnan(f.residualDb[0])   ? f.residualDb[1]
                         : std::isnan(f.residualDb[1]) ? f.residualDb[0]
                                                       : std::max(f.residualDb[0], f.residualDb[1]);
    const std::string below =
        std::isnan(floor) ? std::string()
                          : ": distortion below about " + FormatFixed(floor, 0) + " dB is not the device's.";
    if (f.resampled) {
        if (deviceRate > 0 && deviceRate != f.sampleRate) {
            return "The sound server resamples from " + std::to_string(deviceRate) + " Hz" +
                   (below.empty() ? "." : below);
        }
        if (std::abs(f.driftPpm) > kDriftLimitPpm) {
            return "The capture's clock drifts by " + FormatFixed(f.driftPpm, 1) +
                   " ppm against the output's" + (below.empty() ? "." : below);
        }
        return "The path does not keep the samples in step (a resampler or a filter)" +
               (below.empty() ? "." : below);
    }
    for (int p = 0; p < 2; ++p) {
        if (!std::isnan(f.gainDb[p]) && std::abs(f.gainDb[p]) >= 0.01) {
            return "The path changes the level by " + FormatFixed(f.gainDb[p], 2) +
                   " dB (a volume below 100 % or a gain in the path); the samples stay in step, but not "
                   "bit-exact.";
        }
    }
    return "The samples come back in step but not bit-exact: the loop adds noise or distortion" +
           (below.empty() ? std::string(".") : " at about " + FormatFixed(floor, 0) + " dB re the signal.");
}

}  // namespace qm::engine
