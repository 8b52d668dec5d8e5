/*
 * Builds repeatable 16-bit test signals and measures them with a windowed Fourier transform. A
 * list of harmonics, written by hand or made by SquareWave, goes into Samples; its result goes
 * into SpectrumDbfs, and MedianDbfs reduces the levels to a noise floor. All levels share one
 * reference, a sine with a peak of 32768, so a level put in can be compared with the one read
 * back.
 */
#include "views/TestSpectra.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "engine/ComplexTransform.h"

namespace qm::views::test {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kFullScale = 32768.0;

}  // namespace

std::vector<double> Samples(double rate, double hz, const std::vector<Harmonic>& parts, double noiseDbfs,
                            unsigned seed) {
    // The generator is local and seeded, so the same arguments repeat the same signal; another
    // seed gives independent noise.
    std::mt19937 random(seed);
    // A full-scale sine has an RMS of 32768 / sqrt(2), about 23170, so -100 dBFS of noise is about
    // 0.23 counts RMS.
    const double noiseRms = kFullScale / std::sqrt(2.0) * std::pow(10.0, noiseDbfs / 20.0);
    std::normal_distribution<double> noise(0.0, noiseRms);
    std::uniform_real_distribution<double> dither(-0.5, 0.5);
    std::vector<double> x(kSpectrumPoints);
    for (std::size_t n = 0; n < x.size(); ++n) {
        double v = 0.0;
        for (const Harmonic& h : parts) {
            v += kFullScale * std::pow(10.0, h.dbfs / 20.0) *
                 std::sin(kTwoPi * h.order * hz * static_cast<double>(n) / rate + h.phase);
        }
        // The limit itself counts as no noise, so passing -200 gives the harmonics and dither
        // alone.
        if (noiseDbfs > -200.0) {
            v += noise(random);
        }
        if (!parts.empty()) {
            v += dither(random) + dither(random);  // keeps the rounding error out of the harmonics
        }
        // A sine at 0 dBFS would reach +32768, one above the 16-bit maximum, so the top is
        // clamped.
        x[n] = std::clamp(std::nearbyint(v), -32768.0, 32767.0);
    }
    return x;
}

// The level is that of the fundamental. At -10 dBFS the third harmonic gets -19.54, and for 1000
// Hz at a rate of 48000 the list ends at order 23. hz must be above zero for the loop to end.
std::vector<Harmonic> SquareWave(double rate, double hz, double dbfs) {
    std::vector<Harmonic> parts;
    for (int n = 1; n * hz < 0.5 * rate; n += 2) {
        parts.push_back({n, dbfs - 20.0 * std::log10(n), 0.0});
    }
    return parts;
}

std::vector<double> SpectrumDbfs(const std::vector<double>& samples) {
    // 2 to the power of 15 is kSpectrumPoints; the two must change together. The input must hold
    // at least that many samples.
    engine::ComplexTransform transform(15);
    double* t = transform.timeData();
    double windowSum = 0.0;
    for (std::int32_t n = 0; n < kSpectrumPoints; ++n) {
        const double p = kTwoPi * n / kSpectrumPoints;
        const double w =
            0.35875 - 0.48829 * std::cos(p) + 0.14128 * std::cos(2 * p) - 0.01168 * std::cos(3 * p);
        windowSum += w;
        t[2 * n] = w * samples[static_cast<std::size_t>(n)];
        t[2 * n + 1] = 0.0;
    }
    transform.Forward();
    const double* f = transform.frequencyData();
    std::vector<double> levels(kSpectrumBins);
    for (std::int32_t k = 0; k < kSpectrumBins; ++k) {
        const double magnitude = std::hypot(f[2 * k], f[2 * k + 1]);
        // A real sine splits its amplitude between a positive and a negative frequency, hence the
        // factor 2; dividing by the window's sum undoes the window's gain. A tone between two bins
        // reads slightly low. A bin of exactly zero becomes minus infinity.
        levels[static_cast<std::size_t>(k)] = 20.0 * std::log10(2.0 * magnitude / windowSum / kFullScale);
    }
    return levels;
}

double MedianDbfs(const std::vector<double>& levels, double binHz, double lowHz, double highHz) {
    std::vector<double> band;
    for (std::size_t k = 0; k < levels.size(); ++k) {
        const double hz = static_cast<double>(k) * binHz;
        // Digital silence gives bins of minus infinity, which are left out; if no bin remains the
        // result is NaN.
        if (hz >= lowHz && hz <= highHz && std::isfinite(levels[k])) {
            band.push_back(levels[k]);
        }
    }
    if (band.empty()) {
        return std::nan("");
    }
    // Orders only as far as the middle needs. For an even count the upper of the two middle values
    // is taken: of -100, -90, -80 and -70 it is -80.
    std::nth_element(band.begin(), band.begin() + static_cast<std::ptrdiff_t>(band.size() / 2), band.end());
    return band[band.size() / 2];
}

}  // namespace qm::views::test
