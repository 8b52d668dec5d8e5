#include "support/ReferenceAnalyser.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace qm::test {
namespace {

using Complex = std::complex<double>;
constexpr long double kTwoPi = 2.0L * std::numbers::pi_v<long double>;
constexpr int kHighestHarmonic = kReadingHarmonics + 1;
constexpr int kMaxOddFactor = 255;
constexpr double kLobeBins = 15.0;  // bins a +-7-bin main lobe holds at most

// e^(-2 pi i index / length), its angle reduced exactly in long double.
Complex Twiddle(std::int64_t index, std::int64_t length) {
    const long double angle = -kTwoPi * static_cast<long double>(index % length) / length;
    return {static_cast<double>(std::cos(angle)), static_cast<double>(std::sin(angle))};
}

// In place, a power of two points: iterative radix-2 decimation in time.
void Radix2(std::vector<Complex>& a, const std::vector<Complex>& twiddles) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(a[i], a[j]);
        }
    }
    for (std::size_t half = 1; half < n; half <<= 1) {
        const std::size_t stride = n / (2 * half);
        for (std::size_t start = 0; start < n; start += 2 * half) {
            for (std::size_t k = 0; k < half; ++k) {
                const Complex t = a[start + k + half] * twiddles[k * stride];
                a[start + k + half] = a[start + k] - t;
                a[start + k] += t;
            }
        }
    }
}

// Solves the symmetric positive definite system g x = v (size p) by Cholesky, in place.
std::vector<long double> SolveNormal(std::vector<long double> g, std::vector<long double> v, int p) {
    const auto at = [p](int r, int c) { return static_cast<std::size_t>(r * p + c); };
    for (int j = 0; j < p; ++j) {
        long double d = g[at(j, j)];
        for (int k = 0; k < j; ++k) {
            d -= g[at(j, k)] * g[at(j, k)];
        }
        if (!(d > 0.0L)) {
            throw std::runtime_error("the reference fit's equations are singular");
        }
        g[at(j, j)] = std::sqrt(d);
        for (int i = j + 1; i < p; ++i) {
            long double s = g[at(i, j)];
            for (int k = 0; k < j; ++k) {
                s -= g[at(i, k)] * g[at(j, k)];
            }
            g[at(i, j)] = s / g[at(j, j)];
        }
    }
    for (int i = 0; i < p; ++i) {  // L y = v
        long double s = v[static_cast<std::size_t>(i)];
        for (int k = 0; k < i; ++k) {
            s -= g[at(i, k)] * v[static_cast<std::size_t>(k)];
        }
        v[static_cast<std::size_t>(i)] = s / g[at(i, i)];
    }
    for (int i = p - 1; i >= 0; --i) {  // L^T x = y
        long double s = v[static_cast<std::size_t>(i)];
        for (int k = i + 1; k < p; ++k) {
            s -= g[at(k, i)] * v[static_cast<std::size_t>(k)];
        }
        v[static_cast<std::size_t>(i)] = s / g[at(i, i)];
    }
    return v;
}

// The basis at sample n: 1, then cos and sin of h x the tone's phase for h = 1 .. harmonics.
void Basis(long double cyclesPerSample, std::int64_t n, int harmonics, long double* out) {
    const long double cycles = cyclesPerSample * static_cast<long double>(n);
    const long double angle = kTwoPi * (cycles - std::floor(cycles));
    const long double c1 = std::cos(angle);
    const long double s1 = std::sin(angle);
    out[0] = 1.0L;
    long double c = c1;
    long double s = s1;
    for (int h = 1; h <= harmonics; ++h) {
        out[2 * h - 1] = c;
        out[2 * h] = s;
        const long double next = c * c1 - s * s1;
        s = s * c1 + c * s1;
        c = next;
    }
}

// The share of a tone's power that the program's window (the 7-term Blackman-Harris window,
// periodic form, over the span's N samples) leaks into the band's bins more than 7 bins from
// the tone: the window's own ceiling, that no noise reading can go below. Taken with the tone
// half-way between two bins, where the bins meet the peaks of the window's side lobes: a
// bound for any spacing of bins.
double WindowLeak(std::int64_t n, double binHz, double toneHz, std::int64_t first, std::int64_t last) {
    constexpr std::array<long double, 7> kTerms{0.27105140069342L, 0.43329793923448L, 0.21812299954311L,
                                                0.06592544638803L, 0.01081174209837L, 0.00077658482522L,
                                                0.00001388721735L};
    const long double centre = std::floor(toneHz / binHz) + 0.5L;
    std::vector<double> x(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        long double w = 0.0L;
        for (std::size_t j = 0; j < kTerms.size(); ++j) {
            const long double cycles = static_cast<long double>(j) * i / n;
            w += (j % 2 == 0 ? 1.0L : -1.0L) * kTerms[j] * std::cos(kTwoPi * (cycles - std::floor(cycles)));
        }
        const long double cycles = centre * i / n;
        x[static_cast<std::size_t>(i)] =
            static_cast<double>(w * std::cos(kTwoPi * (cycles - std::floor(cycles))));
    }
    const std::vector<std::array<double, 2>> bins = ReferenceTransform(x);
    double all = 0.0;
    double leak = 0.0;
    for (std::size_t k = 0; k < bins.size(); ++k) {
        const double p = bins[k][0] * bins[k][0] + bins[k][1] * bins[k][1];
        all += p;
        const auto bin = static_cast<std::int64_t>(k);
        if (bin >= first && bin <= last && std::fabs(static_cast<long double>(bin) - centre) > 7.0L) {
            leak += p;
        }
    }
    return leak / all;
}

double Db(double ratio) {
    if (ratio <= 0.0) {
        return -std::numeric_limits<double>::infinity();
    }
    return std::isfinite(ratio) ? 10.0 * std::log10(ratio) : std::numeric_limits<double>::infinity();
}

struct Bounds {
    double value = 0.0;
    double low = 0.0;
    double high = 0.0;
};

ExpectedReading Reading(double value, double low, double high) {
    return {true, value, low, high};
}

}  // namespace

double BandTopHz(double rate) {
    return std::min(20000.0, 0.45 * rate);
}

int ReadingBlocks(int rate) {
    constexpr double kSpanSeconds = 19.0 * 2048.0 / 48000.0;
    return std::max(19, static_cast<int>(std::lround(kSpanSeconds * rate / 2048.0)));
}

std::vector<std::array<double, 2>> ReferenceTransform(std::span<const double> samples) {
    const auto n = static_cast<std::int64_t>(samples.size());
    if (n == 0) {
        throw std::invalid_argument("an empty span has no transform");
    }
    std::int64_t n1 = 1;
    while ((n / n1) % 2 == 0) {
        n1 *= 2;
    }
    const std::int64_t n2 = n / n1;
    if (n2 > kMaxOddFactor) {
        throw std::invalid_argument("the span's length has an odd factor above 255");
    }
    std::vector<Complex> radixTwiddles(static_cast<std::size_t>(std::max<std::int64_t>(1, n1 / 2)));
    for (std::int64_t k = 0; k < n1 / 2; ++k) {
        radixTwiddles[static_cast<std::size_t>(k)] = Twiddle(k, n1);
    }
    // n = n2 x m1 + m2, k = k1 + n1 x k2: a transform of n1 points for each residue m2, then
    // one of n2 points across them.
    std::vector<std::vector<Complex>> columns(static_cast<std::size_t>(n2),
                                              std::vector<Complex>(static_cast<std::size_t>(n1)));
    for (std::int64_t m2 = 0; m2 < n2; ++m2) {
        std::vector<Complex>& column = columns[static_cast<std::size_t>(m2)];
        for (std::int64_t m1 = 0; m1 < n1; ++m1) {
            column[static_cast<std::size_t>(m1)] = samples[static_cast<std::size_t>(n2 * m1 + m2)];
        }
        Radix2(column, radixTwiddles);
    }
    std::vector<Complex> oddTwiddles(static_cast<std::size_t>(n2));
    for (std::int64_t j = 0; j < n2; ++j) {
        oddTwiddles[static_cast<std::size_t>(j)] = Twiddle(j, n2);
    }
    std::vector<std::array<double, 2>> bins(static_cast<std::size_t>(n / 2 + 1));
    std::vector<Complex> z(static_cast<std::size_t>(n2));
    for (std::int64_t k1 = 0; k1 < n1; ++k1) {
        for (std::int64_t m2 = 0; m2 < n2; ++m2) {
            z[static_cast<std::size_t>(m2)] =
                columns[static_cast<std::size_t>(m2)][static_cast<std::size_t>(k1)] * Twiddle(m2 * k1, n);
        }
        for (std::int64_t k2 = 0; k2 < n2; ++k2) {
            const std::int64_t k = k1 + n1 * k2;
            if (k > n / 2) {
                continue;
            }
            Complex sum = 0.0;
            for (std::int64_t m2 = 0; m2 < n2; ++m2) {
                sum +=
                    z[static_cast<std::size_t>(m2)] * oddTwiddles[static_cast<std::size_t>((m2 * k2) % n2)];
            }
            bins[static_cast<std::size_t>(k)] = {sum.real(), sum.imag()};
        }
    }
    return bins;
}

ExpectedReadings ReferenceReadings(std::span<const double> samples, double rate, double toneHz) {
    const auto n = static_cast<std::int64_t>(samples.size());
    if (n == 0) {
        throw std::invalid_argument("an empty span has no readings");
    }
    const double binHz = rate / static_cast<double>(n);
    const double bandTop = BandTopHz(rate);

    // The harmonics fitted: those below half the rate, two bins clear of it.
    int harmonics = 0;
    if (toneHz > 0.0) {
        while (harmonics < kHighestHarmonic && (harmonics + 1) * toneHz < rate / 2.0 - 2.0 * binHz) {
            ++harmonics;
        }
    }
    const int p = 1 + 2 * harmonics;
    const long double cyclesPerSample = static_cast<long double>(toneHz) / static_cast<long double>(rate);

    // The normal equations, in long double.
    std::vector<long double> g(static_cast<std::size_t>(p * p), 0.0L);
    std::vector<long double> v(static_cast<std::size_t>(p), 0.0L);
    std::array<long double, 1 + 2 * kHighestHarmonic> basis{};
    for (std::int64_t i = 0; i < n; ++i) {
        Basis(cyclesPerSample, i, harmonics, basis.data());
        const long double x = samples[static_cast<std::size_t>(i)];
        for (int r = 0; r < p; ++r) {
            v[static_cast<std::size_t>(r)] += basis[static_cast<std::size_t>(r)] * x;
            for (int c = 0; c <= r; ++c) {
                g[static_cast<std::size_t>(r * p + c)] +=
                    basis[static_cast<std::size_t>(r)] * basis[static_cast<std::size_t>(c)];
            }
        }
    }
    for (int r = 0; r < p; ++r) {
        for (int c = r + 1; c < p; ++c) {
            g[static_cast<std::size_t>(r * p + c)] = g[static_cast<std::size_t>(c * p + r)];
        }
    }
    const std::vector<long double> coef = SolveNormal(std::move(g), std::move(v), p);

    // The residual, and its power in the band's bins (re a full-scale sine: a bin and its
    // mirror hold 2 |X|^2 / N^2 of the mean square, twice that re the sine's 1/2).
    std::vector<double> residual(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        Basis(cyclesPerSample, i, harmonics, basis.data());
        long double model = 0.0L;
        for (int r = 0; r < p; ++r) {
            model += coef[static_cast<std::size_t>(r)] * basis[static_cast<std::size_t>(r)];
        }
        residual[static_cast<std::size_t>(i)] =
            static_cast<double>(static_cast<long double>(samples[static_cast<std::size_t>(i)]) - model);
    }
    const std::vector<std::array<double, 2>> bins = ReferenceTransform(residual);
    const auto first = static_cast<std::int64_t>(std::ceil(kBandLowHz / binHz));
    const auto last = std::min(static_cast<std::int64_t>(std::floor(bandTop / binHz)), n / 2 - 1);
    double residualBand = 0.0;
    for (std::int64_t k = first; k <= last; ++k) {
        const std::array<double, 2>& b = bins[static_cast<std::size_t>(k)];
        residualBand += 4.0 * (b[0] * b[0] + b[1] * b[1]) / (static_cast<double>(n) * static_cast<double>(n));
    }

    ExpectedReadings out;
    out.bandBins = static_cast<int>(last - first + 1);
    out.fittedTones = harmonics;
    const double u = residualBand / out.bandBins;
    out.perBin = u;
    const auto inBand = [&](double hz) { return hz >= kBandLowHz && hz <= bandTop; };
    int fittedInBand = 0;
    for (int h = 1; h <= harmonics; ++h) {
        fittedInBand += inBand(h * toneHz) ? 1 : 0;
    }
    const double noise = residualBand + fittedInBand * u;
    const double noiseSpread = kDeviations * std::sqrt(kTaperLoss / out.bandBins) * noise;
    Bounds noiseBounds{noise, noise - noiseSpread, noise + noiseSpread};
    if (noise > 0.0) {
        out.noiseDbfs = Reading(Db(noise), Db(noiseBounds.low), Db(noiseBounds.high));
    }
    if (harmonics == 0) {
        return out;  // no tone: only the noise is measured
    }

    // Each fitted sinusoid's power (re a full-scale sine: its peak squared) and interval.
    const double crossFactor = std::sqrt(2.0) + 2.0 * std::sqrt(kTaperLoss);
    std::array<Bounds, kHighestHarmonic + 1> power{};
    std::array<double, kHighestHarmonic + 1> cross{};
    for (int h = 1; h <= harmonics; ++h) {
        const auto a = static_cast<double>(coef[static_cast<std::size_t>(2 * h - 1)]);
        const auto b = static_cast<double>(coef[static_cast<std::size_t>(2 * h)]);
        const double pw = a * a + b * b;
        cross[static_cast<std::size_t>(h)] = kDeviations * crossFactor * std::sqrt(pw * u);
        const double lobe = kLobeBins * u + kDeviations * std::sqrt(kLobeBins * kTaperLoss) * u;
        power[static_cast<std::size_t>(h)] = {pw, std::max(0.0, pw - cross[static_cast<std::size_t>(h)]),
                                              pw + cross[static_cast<std::size_t>(h)] + lobe};
    }
    const Bounds& f = power[1];

    // The window's ceiling: what the tone and its harmonics leak outside their lobes, spread
    // by the program over the whole band from the bins outside every lobe (at most 15 of
    // them for each component in the band and DC).
    double toneSum = 0.0;
    for (int h = 1; h <= harmonics; ++h) {
        toneSum += power[static_cast<std::size_t>(h)].value;
    }
    const double lobeBins = kLobeBins * (fittedInBand + 1);
    const double spread = out.bandBins / std::max(1.0, out.bandBins - lobeBins);
    const double ceiling = toneSum * WindowLeak(n, binHz, toneHz, first, last) * spread;
    out.windowCeiling = ceiling;
    noiseBounds.high += ceiling;

    // The frequency: the Cramer-Rao bound, 2 sqrt(xi) times, z times.
    const double snr = 2.0 * f.value / (u * static_cast<double>(n));
    const double crlb =
        rate / (2.0 * std::numbers::pi) * std::sqrt(12.0 / (snr * std::pow(static_cast<double>(n), 3.0)));
    const double hzSpread = kDeviations * 2.0 * std::sqrt(kTaperLoss) * crlb + kFrequencyBiasBins * binHz;
    out.fundamentalHz = Reading(toneHz, toneHz - hzSpread, toneHz + hzSpread);
    out.fundamentalDbfs = Reading(Db(f.value), Db(f.low), Db(f.high));
    out.noiseDbfs = Reading(Db(noise), Db(noiseBounds.low), Db(noiseBounds.high));

    Bounds harmonicSum;
    double harmonicCross = 0.0;
    bool anyHarmonic = false;
    for (int h = 2; h <= kHighestHarmonic; ++h) {
        if (h > harmonics || !inBand(h * toneHz)) {
            continue;  // above the band (or above half the rate): not measured
        }
        const Bounds& ph = power[static_cast<std::size_t>(h)];
        anyHarmonic = true;
        out.harmonicsDbc[static_cast<std::size_t>(h - 2)] =
            Reading(Db(ph.value / f.value), Db(ph.low / f.high), Db(ph.high / f.low));
        harmonicSum.value += ph.value;
        harmonicSum.low += ph.low;
        harmonicSum.high += ph.high;
        harmonicCross += cross[static_cast<std::size_t>(h)];
    }
    if (anyHarmonic) {
        out.thdPercent =
            Reading(100.0 * std::sqrt(harmonicSum.value / f.value),
                    100.0 * std::sqrt(harmonicSum.low / f.high), 100.0 * std::sqrt(harmonicSum.high / f.low));
    }
    // Everything in the band but the fundamental: the in-band harmonics whole, and the noise.
    const double rest = harmonicSum.value + noise;
    const Bounds r{rest, std::max(0.0, rest - harmonicCross - noiseSpread),
                   rest + harmonicCross + noiseSpread + ceiling};
    out.thdnPercent = Reading(100.0 * std::sqrt(r.value / f.value), 100.0 * std::sqrt(r.low / f.high),
                              100.0 * std::sqrt(r.high / f.low));
    out.thdnDb = Reading(Db(r.value / f.value), Db(r.low / f.high), Db(r.high / f.low));
    out.sinadDb = Reading(Db(f.value / r.value), Db(f.low / r.high),
                          r.low > 0.0 ? Db(f.high / r.low) : std::numeric_limits<double>::infinity());
    out.snrDb = Reading(
        Db(f.value / noise), Db(f.low / noiseBounds.high),
        noiseBounds.low > 0.0 ? Db(f.high / noiseBounds.low) : std::numeric_limits<double>::infinity());
    // The bits b of an ideal quantizer (a step of 2 / 2^b, its noise q^2 / 12 spread evenly up
    // to half the rate) that puts THD+N's power into the band: q^2 / 12 = (r / 2) x spread,
    // r re a full-scale sine (whose mean square is 1/2).
    const double bandSpread = (rate / 2.0) / (bandTop - kBandLowHz);
    const auto enob = [bandSpread](double restPower) {
        return std::log2(2.0 / std::sqrt(12.0 * 0.5 * restPower * bandSpread));
    };
    out.enob = Reading(enob(r.value), enob(r.high),
                       r.low > 0.0 ? enob(r.low) : std::numeric_limits<double>::infinity());
    return out;
}

}  // namespace qm::test
