#include "engine/AnalysisWindow.h"

#include <array>
#include <cmath>
#include <complex>
#include <numbers>

namespace qm::engine {
namespace {

constexpr std::array<double, 7> kTerms = {0.27105140069342, 0.43329793923448, 0.21812299954311,
                                          0.06592544638803, 0.01081174209837, 0.00077658482522,
                                          0.00001388721735};

// The transform of the window at offset u (bins of the window's length), without its linear
// phase: with nu = u / L, W(nu) = e^(-i pi nu (L - 1)) sin(pi u) S(nu), where
// S = c0 / sin(pi nu) + sum over j >= 1 of c(j) / 2 (e^(-i pi j / L) / sin(pi (nu - j / L)) +
// e^(i pi j / L) / sin(pi (nu + j / L))) and c(j) = (-1)^j a(j).
double Magnitude(double u, std::int32_t length) {
    const double l = length;
    const double nu = u / l;
    std::complex<double> sum = kTerms[0] / std::sin(std::numbers::pi * nu);
    for (std::size_t j = 1; j < kTerms.size(); ++j) {
        const double c = (j % 2 == 0 ? 0.5 : -0.5) * kTerms[j];
        const double shift = static_cast<double>(j) / l;
        const std::complex<double> below = std::polar(1.0, -std::numbers::pi * shift);
        sum += c * (below / std::sin(std::numbers::pi * (nu - shift)) +
                    std::conj(below) / std::sin(std::numbers::pi * (nu + shift)));
    }
    return std::abs(std::sin(std::numbers::pi * u) * sum);
}

}  // namespace

void FillAnalysisWindow(double* window, std::int32_t length, double* cosines) {
    // cos(2 pi j n / length) is cos(2 pi m / length) with m = j n modulo length: one table of
    // the cosines over a period serves every term. A quarter period is computed; the rest
    // follows by symmetry, exactly, when the length is a multiple of 4.
    const bool quarters = length % 4 == 0;
    const std::int32_t computed = quarters ? length / 4 : length - 1;
    for (std::int32_t m = 0; m <= computed; ++m) {
        cosines[m] = std::cos(2.0 * std::numbers::pi * m / length);
    }
    if (quarters) {
        const std::int32_t half = length / 2;
        for (std::int32_t m = computed + 1; m <= half; ++m) {
            cosines[m] = -cosines[half - m];
        }
        for (std::int32_t m = half + 1; m < length; ++m) {
            cosines[m] = cosines[length - m];
        }
    }
    std::array<std::int32_t, kTerms.size()> at{};  // j n modulo length, per term
    for (std::int32_t n = 0; n < length; ++n) {
        double w = 0.0;
        for (std::size_t j = 0; j < kTerms.size(); ++j) {
            w += (j % 2 == 0 ? 1.0 : -1.0) * kTerms[j] * cosines[at[j]];
            at[j] += static_cast<std::int32_t>(j);
            at[j] -= at[j] >= length ? length : 0;
        }
        window[n] = w;
    }
}

double AnalysisWindowResponse(double offset, std::int32_t length) {
    // At whole bins below 7 both the sine and one denominator vanish; a step of 1e-7 bins
    // beside them changes the response by far less than its rounding.
    constexpr double kStep = 1e-7;
    const double u = std::abs(offset);
    const double nearest = std::round(u);
    const double at = std::abs(u - nearest) < kStep ? nearest + kStep : u;
    return Magnitude(at, length) / (kTerms[0] * length);
}

}  // namespace qm::engine
