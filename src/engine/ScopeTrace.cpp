#include "engine/ScopeTrace.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace qm::engine {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr std::int32_t kRefineSteps = 6;
constexpr double kHysteresisOfAmplitude = 0.25;
constexpr double kMinAmplitude = 0.5;  // sample units: below this peak there is no tone to trace
constexpr double kUntriggeredSeconds = 0.02;
constexpr std::int32_t kFitSamples = 2 * kBlockFrames;
constexpr double kFitPeriods = 4.0;

// cos(w t) and sin(w t) for t = -centre, 1 - centre, ... by rotation, set exactly again every
// kAnchor samples so that the rounding does not build up: a few multiplications a sample
// instead of two library calls.
class Phasor {
  public:
    static constexpr std::int32_t kAnchor = 256;
    Phasor(double w, double centre) : w_(w), centre_(centre), stepCos_(std::cos(w)), stepSin_(std::sin(w)) {}
    // Call with n = 0, 1, 2, ... in turn.
    void At(std::int32_t n, double& c, double& s) {
        if (n % kAnchor == 0) {
            c_ = std::cos(w_ * (n - centre_));
            s_ = std::sin(w_ * (n - centre_));
        } else {
            const double c1 = c_ * stepCos_ - s_ * stepSin_;
            s_ = s_ * stepCos_ + c_ * stepSin_;
            c_ = c1;
        }
        c = c_;
        s = s_;
    }

  private:
    double w_;
    double centre_;
    double stepCos_;
    double stepSin_;
    double c_ = 1.0;
    double s_ = 0.0;
};

// Solves a x = b for a small system in place by Gaussian elimination with partial pivoting;
// false when a pivot is negligible against the matrix's scale (the basis is degenerate).
template <std::size_t N>
bool Solve(std::array<std::array<double, N>, N>& a, std::array<double, N>& b) {
    double scale = 0.0;
    for (const auto& row : a) {
        for (const double v : row) {
            scale = std::max(scale, std::abs(v));
        }
    }
    if (scale == 0.0) {
        return false;
    }
    for (std::size_t col = 0; col < N; ++col) {
        std::size_t pivot = col;
        for (std::size_t row = col + 1; row < N; ++row) {
            if (std::abs(a[row][col]) > std::abs(a[pivot][col])) {
                pivot = row;
            }
        }
        if (std::abs(a[pivot][col]) < 1e-12 * scale) {
            return false;
        }
        std::swap(a[col], a[pivot]);
        std::swap(b[col], b[pivot]);
        for (std::size_t row = col + 1; row < N; ++row) {
            const double f = a[row][col] / a[col][col];
            for (std::size_t k = col; k < N; ++k) {
                a[row][k] -= f * a[col][k];
            }
            b[row] -= f * b[col];
        }
    }
    for (std::size_t col = N; col-- > 0;) {
        double sum = b[col];
        for (std::size_t k = col + 1; k < N; ++k) {
            sum -= a[col][k] * b[k];
        }
        b[col] = sum / a[col][col];
    }
    return true;
}

// x(t) ~ c cos(w t) + s sin(w t) + dc, t = n - centre: the coefficients by least squares.
bool FitAt(const double* x, std::int32_t count, double w, double centre, std::array<double, 3>& coef) {
    std::array<std::array<double, 3>, 3> a{};
    std::array<double, 3> b{};
    Phasor phasor(w, centre);
    for (std::int32_t n = 0; n < count; ++n) {
        double cw = 0.0;
        double sw = 0.0;
        phasor.At(n, cw, sw);
        const std::array<double, 3> basis{cw, sw, 1.0};
        for (std::size_t i = 0; i < 3; ++i) {
            for (std::size_t j = i; j < 3; ++j) {
                a[i][j] += basis[i] * basis[j];
            }
            b[i] += basis[i] * x[n];
        }
    }
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            a[i][j] = a[j][i];
        }
    }
    coef = b;
    return Solve(a, coef);
}

// One linearised step of the four-parameter fit: the change of w that best explains what the
// fit at w leaves, with the sine's coefficients c, s. The frequency's column is scaled to the
// size of the others (t over the half span, the sine over its amplitude).
bool FrequencyStep(const double* x, std::int32_t count, double w, double centre,
                   const std::array<double, 3>& coef, double& dw) {
    const double amplitude = std::hypot(coef[0], coef[1]);
    if (amplitude == 0.0 || centre == 0.0) {
        return false;
    }
    const double columnScale = 1.0 / (centre * amplitude);
    std::array<std::array<double, 4>, 4> a{};
    std::array<double, 4> b{};
    Phasor phasor(w, centre);
    for (std::int32_t n = 0; n < count; ++n) {
        const double t = n - centre;
        double cw = 0.0;
        double sw = 0.0;
        phasor.At(n, cw, sw);
        const std::array<double, 4> basis{cw, sw, 1.0, t * columnScale * (coef[1] * cw - coef[0] * sw)};
        for (std::size_t i = 0; i < 4; ++i) {
            for (std::size_t j = i; j < 4; ++j) {
                a[i][j] += basis[i] * basis[j];
            }
            b[i] += basis[i] * x[n];
        }
    }
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            a[i][j] = a[j][i];
        }
    }
    if (!Solve(a, b)) {
        return false;
    }
    dw = b[3] * columnScale;
    return std::isfinite(dw);
}

}  // namespace

SineFit FitSine(const double* x, std::int32_t count, double frequencyHz, double sampleRate, bool refine) {
    SineFit fit;
    if (count < 3 || !(sampleRate > 0.0) || !(frequencyHz > 0.0) || !(frequencyHz < 0.5 * sampleRate)) {
        return fit;
    }
    // Times counted from the middle of the span keep the frequency term apart from the phase.
    const double centre = 0.5 * (count - 1);
    double w = kTwoPi * frequencyHz / sampleRate;  // radians per sample
    std::array<double, 3> coef{};
    if (!FitAt(x, count, w, centre, coef)) {
        return fit;
    }
    if (refine) {
        const double w0 = w;
        const double halfBin = std::numbers::pi / count;
        for (std::int32_t step = 0; step < kRefineSteps; ++step) {
            double dw = 0.0;
            std::array<double, 3> next{};
            if (!FrequencyStep(x, count, w, centre, coef, dw) || std::abs(w + dw - w0) > halfBin ||
                !FitAt(x, count, w + dw, centre, next)) {
                break;
            }
            w += dw;
            coef = next;
            if (std::abs(dw) < 1e-11 * w0) {  // a part in 1e11 of the frequency
                break;
            }
        }
    }
    // c cos(w t) + s sin(w t) = A sin(w t + theta) with A sin(theta) = c, A cos(theta) = s.
    fit.amplitude = std::hypot(coef[0], coef[1]);
    fit.phase = std::remainder(std::atan2(coef[0], coef[1]) - w * centre, kTwoPi);
    fit.dc = coef[2];
    fit.frequencyHz = w * sampleRate / kTwoPi;
    fit.valid = std::isfinite(fit.amplitude) && std::isfinite(fit.phase) && std::isfinite(fit.dc);
    return fit;
}

double SineAt(const SineFit& fit, double sampleRate, double n) {
    return fit.dc + fit.amplitude * std::sin(kTwoPi * fit.frequencyHz * n / sampleRate + fit.phase);
}

double RisingCrossing(const double* x, std::int32_t count, std::int32_t from, std::int32_t to,
                      double hysteresis) {
    bool armed = false;
    double candidate = -1.0;
    for (std::int32_t n = std::max(from, 0); n < count; ++n) {
        if (x[n] < -hysteresis) {
            armed = true;
        }
        if (n > from && x[n - 1] < 0.0 && x[n] >= 0.0) {
            if (armed && n < to) {
                candidate = (n - 1) + x[n - 1] / (x[n - 1] - x[n]);
            }
        } else if (x[n] < 0.0) {
            candidate = -1.0;  // fell back before reaching +hysteresis: not this crossing
        }
        if (candidate >= 0.0 && x[n] > hysteresis) {
            return candidate;
        }
        if (candidate < 0.0 && n >= to) {
            return -1.0;
        }
    }
    return -1.0;
}

ScopeTrace::ScopeTrace()
    : history_(2 * static_cast<std::size_t>(kHistory)),
      work_(kHistory),
      signal_(kHistory),
      residual_(kHistory) {}

void ScopeTrace::SetSampleRate(std::int32_t sampleRate) {
    sampleRate_ = sampleRate;
    Reset();
}

void ScopeTrace::Reset() {
    next_ = 0;
    held_ = 0;
    count_ = 0;
    triggered_ = false;
    fit_ = {};
    periodSamples_ = 0.0;
    start_ = 0.0;
    signalPeak_ = 0.0;
    residualPeak_ = 0.0;
}

template <typename Sample>
void ScopeTrace::Take(const Sample* block) {
    double* left = history_.data();
    double* right = left + kHistory;
    for (std::int32_t k = 0; k < kBlockFrames; ++k) {
        left[next_] = block[2 * k];
        right[next_] = block[2 * k + 1];
        next_ = next_ + 1 == kHistory ? 0 : next_ + 1;
    }
    held_ = std::min(held_ + kBlockFrames, kHistory);
}

void ScopeTrace::AddBlock(const std::int16_t* block) {
    Take(block);
}

void ScopeTrace::AddBlock(const double* block) {
    Take(block);
}

void ScopeTrace::Linearise(std::int32_t channel) {
    const double* ring = history_.data() + (channel == kRight ? kHistory : 0);
    const std::int32_t oldest = (next_ - held_ + kHistory) % kHistory;
    const std::int32_t firstPart = std::min(held_, kHistory - oldest);
    std::copy(ring + oldest, ring + oldest + firstPart, work_.begin());
    std::copy(ring, ring + (held_ - firstPart), work_.begin() + firstPart);
}

bool ScopeTrace::Update(std::int32_t channel, double frequencyHz) {
    triggered_ = false;
    fit_ = {};
    periodSamples_ = 0.0;
    start_ = 0.0;
    const std::int32_t n = held_;
    if (n == 0) {
        count_ = 0;
        signalPeak_ = residualPeak_ = 0.0;
        return false;
    }
    Linearise(channel);
    double* x = work_.data();
    // The fit spans the latest two blocks, or four periods of a low tone: enough to refine
    // the frequency, recent enough to follow a slow sweep.
    fitStart_ = 0;
    if (std::isfinite(frequencyHz) && frequencyHz > 0.0) {
        const double periods = std::ceil(kFitPeriods * sampleRate_ / frequencyHz);
        const auto span =
            static_cast<std::int32_t>(std::min<double>(n, std::max<double>(kFitSamples, periods)));
        fitStart_ = n - span;
        fit_ = FitSine(x + fitStart_, span, frequencyHz, sampleRate_, true);
    }
    const bool tone = fit_.valid && fit_.amplitude >= kMinAmplitude;
    if (tone) {
        periodSamples_ = sampleRate_ / fit_.frequencyHz;
    }
    // AC coupled: the trace and the trigger are taken about the fitted DC (or the mean).
    double dc = fit_.dc;
    if (!fit_.valid) {
        dc = 0.0;
        for (std::int32_t i = 0; i < n; ++i) {
            dc += x[i];
        }
        dc /= n;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        x[i] -= dc;
    }
    const std::int32_t span = tone ? static_cast<std::int32_t>(std::ceil(kPeriods * periodSamples_)) : 0;
    if (tone && span + 2 <= n) {
        // A crossing at n - 1 + f with its sample n before `to` leaves the whole trace held.
        const std::int32_t to = n - span;
        const double hysteresis = kHysteresisOfAmplitude * fit_.amplitude;
        const std::int32_t searchBack = static_cast<std::int32_t>(std::ceil(kPeriods * periodSamples_)) + 2;
        double position = RisingCrossing(x, n, std::max(0, to - searchBack), to, hysteresis);
        if (position < 0.0) {
            position = RisingCrossing(x, n, 0, to, hysteresis);
        }
        if (position >= 0.0) {
            triggered_ = true;
            const auto first = static_cast<std::int32_t>(std::floor(position));
            start_ = position - first;
            const auto count = static_cast<std::int32_t>(std::ceil(start_ + kPeriods * periodSamples_)) + 1;
            CopyTrace(first, std::min(count, n - first));
            return true;
        }
    }
    std::int32_t count =
        tone ? std::min(n, span + 1)
             : std::min(n, static_cast<std::int32_t>(std::lround(kUntriggeredSeconds * sampleRate_)));
    count = std::max(count, 1);
    CopyTrace(n - count, count);
    return false;
}

void ScopeTrace::CopyTrace(std::int32_t first, std::int32_t count) {
    const double* x = work_.data();
    const bool tone = fit_.valid;
    count_ = count;
    signalPeak_ = 0.0;
    residualPeak_ = 0.0;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t n = first + k;
        const double fitted = tone ? SineAt(fit_, sampleRate_, n - fitStart_) - fit_.dc : 0.0;
        signal_[static_cast<std::size_t>(k)] = x[n];
        residual_[static_cast<std::size_t>(k)] = x[n] - fitted;
        signalPeak_ = std::max(signalPeak_, std::abs(x[n]));
        residualPeak_ = std::max(residualPeak_, std::abs(x[n] - fitted));
    }
}

}  // namespace qm::engine
