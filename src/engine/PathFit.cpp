/*
 * Describes the capture as a weighted sum of known signals and finds the weights by least squares.
 * FitFilter does so over the noise, with shifted copies of both played channels and a constant;
 * SineResidual over a sine section, with a sinusoid that may change slowly. Both sum up the normal
 * equations in a first pass, hand them to Solve, and go over the same frames again to measure what
 * the model leaves. The small functions between them read delay, gain and spread from the fitted
 * taps.
 */
#include "engine/PathFit.h"

#include <Eigen/LU>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace qm::engine::pathcheck {
namespace {

// 2 * 17 + 1 = 35, in this order: 0 to 16 the left channel's taps, 17 to 33 the right's, 34 the
// DC.
constexpr int kUnknowns = 2 * kTapCount + 1;  // both played channels and the DC

// Solves the normal equations a x = b (a: n by n, row by row) in place in b; false when a is
// singular. Eigen's LU with full pivoting, which also says when the matrix has no inverse.
bool Solve(const std::vector<double>& a, std::vector<double>& b, int n) {
    using Matrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    const Eigen::FullPivLU<Matrix> lu(Eigen::Map<const Matrix>(a.data(), n, n));
    // On false, b still holds the right-hand side, not a solution.
    if (!lu.isInvertible()) {
        return false;
    }
    Eigen::Map<Eigen::VectorXd> x(b.data(), n);
    // x is a view of b, so the solution is computed apart before it overwrites the right-hand
    // side.
    const Eigen::VectorXd solution = lu.solve(x);
    x = solution;
    return true;
}

}  // namespace

// The capture must hold frames delay + first to delay + last - 1; nothing here checks it. The
// played side needs no such margin, since Sample gives 0 outside the sequence.
Fit FitFilter(const PathSequence& sequence, const double* captured, std::int64_t delay, std::int64_t first,
              std::int64_t last) {
    std::vector<double> a(kUnknowns * kUnknowns, 0.0);
    std::array<std::vector<double>, 2> b{std::vector<double>(kUnknowns, 0.0),
                                         std::vector<double>(kUnknowns, 0.0)};
    std::array<double, kUnknowns> r{};
    const auto regressors = [&](std::int64_t n) {
        for (int p = 0; p < 2; ++p) {
            for (int k = -kTaps; k <= kTaps; ++k) {
                // Captured frame delay + n is matched with played frame n - k, so a positive k is
                // sound that arrives later than the delay. Right channel, k = -3: index 17 - 3 + 8
                // = 22.
                r[static_cast<std::size_t>(p * kTapCount + k + kTaps)] = sequence.Sample(n - k, p);
            }
        }
        r[kUnknowns - 1] = 1.0;
    };
    for (std::int64_t n = first; n < last; ++n) {
        regressors(n);
        for (int i = 0; i < kUnknowns; ++i) {
            const double ri = r[static_cast<std::size_t>(i)];
            // The matrix is symmetric, so only the upper triangle is summed in this costly loop;
            // the lower one is mirrored from it afterwards, before solving.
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
    std::array<std::array<double, kDcStretches>, 2> stretchSums{};
    std::array<std::int64_t, kDcStretches> stretchFrames{};
    const std::int64_t span = std::max<std::int64_t>(last - first, 1);
    for (std::int64_t n = first; n < last; ++n) {
        regressors(n);
        // Stays below kDcStretches: with a span of 48000 the last frame gives 47999 * 8 / 48000 =
        // 7 in whole numbers.
        const auto stretch = static_cast<std::size_t>((n - first) * kDcStretches / span);
        ++stretchFrames[stretch];
        for (int c = 0; c < 2; ++c) {
            double model = 0.0;
            // Leaves out the constant, so that the fitted energy is the signal's alone; the DC is
            // taken off separately below.
            for (int i = 0; i < kUnknowns - 1; ++i) {
                model += r[static_cast<std::size_t>(i)] * b[c][static_cast<std::size_t>(i)];
            }
            const double e = captured[2 * (delay + n) + c] - model - fit.dc[c];
            fit.residual[c] += e * e;
            fit.fitted[c] += model * model;
            stretchSums[static_cast<std::size_t>(c)][stretch] += e;
        }
    }
    // The stretches' means of what is left scatter about zero; their spread over the square
    // root of their count is the standard error of the whole mean.
    for (int c = 0; c < 2; ++c) {
        double scatter = 0.0;
        for (std::size_t k = 0; k < kDcStretches; ++k) {
            // A span of fewer than 8 frames leaves some stretches empty, which have no mean.
            if (stretchFrames[k] > 0) {
                const double mean = stretchSums[static_cast<std::size_t>(c)][k] / stretchFrames[k];
                scatter += mean * mean;
            }
        }
        // Means of 0.1 in size in all eight stretches give sqrt(0.08 / 56), about 0.038.
        fit.dcError[c] = std::sqrt(scatter / (kDcStretches * (kDcStretches - 1.0)));
    }
    return fit;
}

// The first one wins a tie, so taps that are all zero give index 0.
int LargestTap(const Taps& taps) {
    return static_cast<int>(std::max_element(taps.begin(), taps.end(),
                                             [](double x, double y) { return std::abs(x) < std::abs(y); }) -
                            taps.begin());
}

double PhaseDelay(const Taps& taps, double hz, std::int32_t rate) {
    const int largest = LargestTap(taps) - kTaps;
    const double w = 2.0 * std::numbers::pi * hz / rate;
    std::complex<double> sum;
    for (int k = 0; k < kTapCount; ++k) {
        sum += taps[static_cast<std::size_t>(k)] * std::polar(1.0, -w * (k - kTaps - largest));
    }
    // The sign alone would turn the phase by half a period, which at 1000 Hz and 48000 Hz would
    // read as 24 frames of delay.
    if (taps[static_cast<std::size_t>(largest + kTaps)] < 0.0) {
        sum = -sum;  // an inverted channel
    }
    return largest - std::arg(sum) / w;
}

// A linear factor, not dB. The magnitude drops the sign, so an inverted channel reads the same as
// an upright one.
double Response(const Taps& taps, double hz, std::int32_t rate) {
    std::complex<double> sum;
    const double w = 2.0 * std::numbers::pi * hz / rate;
    for (int k = 0; k < kTapCount; ++k) {
        sum += taps[static_cast<std::size_t>(k)] * std::polar(1.0, -w * (k - kTaps));
    }
    return std::abs(sum);
}

// A ratio of energies: a tap of 0.1 beside a main tap of 1 gives 0.01. A largest tap of zero means
// that all are zero, which gives 0 instead of a division by zero.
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

double SineResidual(const PathSequence& sequence, const double* captured, std::int64_t delay,
                    std::int64_t start, int c, double hz) {
    constexpr int kTerms = 5;
    // Keeps the sine's onset and end out of the fit. At 48000 Hz the section has 24000 frames:
    // 2400 are skipped at each end and 19200 fitted.
    const std::int64_t skip = sequence.sineFrames() / 10;
    const std::int64_t length = sequence.sineFrames() - 2 * skip;
    const double w = 2.0 * std::numbers::pi * hz / sequence.sampleRate();
    const auto sample = [&](std::int64_t n) {
        return captured != nullptr ? double(captured[2 * (delay + n) + c]) : double(sequence.Sample(n, c));
    };
    const auto terms = [&](std::int64_t i, std::array<double, kTerms>& r) {
        // Centred and scaled to the section, so that the products with t stay of a size with the
        // other terms and the equations stay well conditioned.
        const double t = (i - length / 2.0) / length;  // -0.5 to 0.5
        const double cs = std::cos(w * (start + skip + i));
        const double sn = std::sin(w * (start + skip + i));
        // The cosine and sine together take up any level and phase; their products with t take up
        // a slow linear change of both, so that a slight clock drift does not count as distortion.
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
        // Stops before the constant, so that an offset counts neither as tone nor as residual.
        for (int j = 0; j < kTerms - 1; ++j) {
            model += r[static_cast<std::size_t>(j)] * b[static_cast<std::size_t>(j)];
        }
        const double e = sample(start + skip + i) - model - b[kTerms - 1];
        left += e * e;
        tone += model * model;
    }
    // An energy ratio, not dB; a silent channel has no tone and gives 0.
    return tone > 0.0 ? left / tone : 0.0;
}

}  // namespace qm::engine::pathcheck
